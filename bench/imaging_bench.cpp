// Thumbnailing camera photographs (12 to 16 megapixels, as cameras write them: quality 96 to 99,
// 4:2:2 chroma, an EXIF block with an embedded thumbnail, restart markers, orientation 6 and 8,
// one progressive file, and content with a photograph's detail rather than noise) into 256 x 256,
// against vipsthumbnail on the same files in the same run, in turns, both on one core; and
// SizeOf over 10,000 files as the file store reads them.
//
// The photographs are made by another process, and each round of ours runs in a fresh process,
// as the program meets them: nothing is warm in its heap. Both sides read the file, scale it and
// write a PNG; ours prints its split (read, decode at the reduced scale, resize, encode, write).
// vipsthumbnail gets all files in one run, so its start-up is spread over them as our per-file
// time spreads nothing.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "imaging/fixtures.hpp"
#include "imaging/imaging.hpp"
#include "processes.hpp"

namespace {

using namespace tovik;
using namespace tovik::imaging;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kThumbnailSide = 256;
constexpr std::string_view kBench = "imaging_bench";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Smooth random values on a grid `cell` pixels apart, interpolated between grid points.
class ValueNoise {
 public:
  ValueNoise(int width, int height, int cell, uint32_t seed)
      : cell_(cell), columns_(width / cell + 2) {
    values_.resize(static_cast<size_t>(columns_) * (height / cell + 2));
    for (float& v : values_) {
      seed = seed * 1664525 + 1013904223;
      v = static_cast<float>(seed >> 8) / static_cast<float>(1 << 24) - 0.5f;
    }
  }
  float At(int x, int y) const {
    const int gx = x / cell_, gy = y / cell_;
    const float fx = Smooth(static_cast<float>(x % cell_) / cell_);
    const float fy = Smooth(static_cast<float>(y % cell_) / cell_);
    const float* row = values_.data() + static_cast<size_t>(gy) * columns_ + gx;
    const float top = row[0] + (row[1] - row[0]) * fx;
    const float bottom = row[columns_] + (row[columns_ + 1] - row[columns_]) * fx;
    return top + (bottom - top) * fy;
  }

 private:
  static float Smooth(float t) { return t * t * (3 - 2 * t); }
  int cell_, columns_;
  std::vector<float> values_;
};

// A scene with what a photograph holds: a sky over ground, soft shapes of every size, the hard
// edges of a few objects and fine texture, with a little sensor grain.
Image Scene(int width, int height, uint32_t seed) {
  const ValueNoise large(width, height, 397, seed), medium(width, height, 83, seed + 1),
      small(width, height, 13, seed + 2), fine(width, height, 3, seed + 3),
      tint(width, height, 509, seed + 4);
  Image image = Image::Make(width, height);
  const int horizon = height * 2 / 5;
  uint32_t grain = seed;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      float r, g, b;
      if (y < horizon) {  // sky: a gradient with soft clouds
        const float t = static_cast<float>(y) / horizon;
        const float cloud = std::max(0.0f, large.At(x, y) + 0.5f * medium.At(x, y)) * 300;
        r = 90 + 80 * t + cloud, g = 140 + 60 * t + cloud, b = 220 + 20 * t + cloud;
      } else {  // ground: foliage and stone in patches, textured at several scales
        const float detail =
            120 * large.At(x, y) + 70 * medium.At(x, y) + 60 * small.At(x, y) + 60 * fine.At(x, y);
        const float mix = tint.At(x, y) + 0.5f;
        r = 70 + 90 * mix + detail, g = 100 + 30 * mix + detail, b = 50 + 60 * mix + detail;
      }
      // A few buildings: flat walls with hard edges and windows.
      const int block = x / std::max(1, width / 7);
      if (block % 2 == 1 && y > horizon - height / (6 + block) && y < horizon + height / 8) {
        const bool window = (x / 24) % 3 == 0 && (y / 32) % 2 == 0;
        r = window ? 40 : 180 + 20 * small.At(x, y), g = window ? 50 : 170, b = window ? 70 : 150;
      }
      grain = grain * 1664525 + 1013904223;
      const float noise = static_cast<float>(grain >> 28) - 7.5f;
      p[0] = static_cast<uint8_t>(std::clamp(r + noise, 0.0f, 255.0f));
      p[1] = static_cast<uint8_t>(std::clamp(g + noise, 0.0f, 255.0f));
      p[2] = static_cast<uint8_t>(std::clamp(b + noise, 0.0f, 255.0f));
      p[3] = 255;
    }
  }
  return image;
}

struct Photo {
  int width, height;
  fixtures::JPEGOptions options;
};

using Chroma = fixtures::JPEGOptions::Chroma;
// What a few cameras write at their finest setting.
const Photo kPhotos[] = {
    {4000, 3000, {.quality = 97, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k422}},
    {4000,
     3000,
     {.quality = 98,
      .orientation = 6,
      .thumbnail = 160,
      .chroma = Chroma::k422,
      .restart_rows = 2}},
    {4608,
     3456,
     {.quality = 96,
      .orientation = 6,
      .thumbnail = 160,
      .chroma = Chroma::k422,
      .restart_rows = 1}},
    {4032, 3024, {.quality = 99, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k422}},
    {4000,
     3000,
     {.quality = 96,
      .orientation = 8,
      .progressive = true,
      .thumbnail = 160,
      .chroma = Chroma::k422}},
    {4896,
     3264,
     {.quality = 97,
      .orientation = 1,
      .thumbnail = 160,
      .chroma = Chroma::k422,
      .restart_rows = 4}},
    {4032, 3024, {.quality = 98, .orientation = 6, .thumbnail = 160, .chroma = Chroma::k422}},
    {4000, 3000, {.quality = 99, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k422}},
};

std::string PhotoPath(const std::string& dir, size_t i) {
  return fmt::format("{}/photo-{}.jpg", dir, i);
}

// In a process of its own: writes the photographs and prints their total size.
int MakePhotos(const std::string& dir) {
  size_t bytes = 0;
  for (size_t i = 0; i < std::size(kPhotos); ++i) {
    const Photo& photo = kPhotos[i];
    std::string jpeg = fixtures::EncodeJPEG(
        Scene(photo.width, photo.height, static_cast<uint32_t>(i + 7)), photo.options);
    bytes += jpeg.size();
    if (!WriteFileAtomic(PhotoPath(dir, i), jpeg, {.flush = false})) return 1;
  }
  std::printf("%zu\n", bytes);
  return 0;
}

// The longer side libjpeg decodes at the smallest DCT scale that keeps it at least `limit`,
// as DecodeFit picks it.
int64_t ScaledSide(int64_t longer, int limit) {
  for (int64_t m = 1; m < 8; ++m) {
    if (longer * m >= int64_t{8} * limit) return longer * m / 8;
  }
  return longer;
}

// In a fresh process: thumbnails of every photograph as the thumbnail cache makes them, and the
// milliseconds per file of each step: read, decode, resize, encode, write.
int Thumbnails(const std::string& dir) {
  double read = 0, decode = 0, resize = 0, encode = 0, write = 0;
  const size_t count = std::size(kPhotos);
  for (size_t i = 0; i < count; ++i) {
    const std::string in = PhotoPath(dir, i);
    auto t0 = Clock::now();
    auto bytes = ReadFile(in);
    if (!bytes) return 1;
    auto t1 = Clock::now();
    auto size = Size(*bytes);
    if (!size) return 1;
    // Decoded at the reduced scale alone; fitting to 256 is then the resize.
    Decoded d = DecodeFit(
        *bytes, static_cast<int>(ScaledSide(std::max(size->width, size->height), kThumbnailSide)));
    if (!d.image) return 1;
    auto t2 = Clock::now();
    Image thumbnail = Fit(std::move(*d.image), kThumbnailSide);
    auto t3 = Clock::now();
    auto png = EncodePNG(thumbnail, PNGEffort::kQuick);
    if (!png) return 1;
    auto t4 = Clock::now();
    if (!WriteFileAtomic(in + "_tovik.png", *png, {.flush = false})) return 1;
    auto t5 = Clock::now();
    read += Ms(t1 - t0), decode += Ms(t2 - t1), resize += Ms(t3 - t2), encode += Ms(t4 - t3),
        write += Ms(t5 - t4);
  }
  const double n = static_cast<double>(count);
  std::printf("%f %f %f %f %f\n", read / n, decode / n, resize / n, encode / n, write / n);
  return 0;
}

int Run() {
  // One core for us and for the children we start.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);

  bench::TempFolder dir("tovik-imaging-bench");
  const std::string errors = dir.Path() + "/errors.txt";
  const size_t bytes = std::stoul(bench::RunSelf(kBench, {"--make", dir.Path()}, errors));
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(kPhotos); ++i) files.push_back(PhotoPath(dir.Path(), i));
  const double count = static_cast<double>(files.size());

  // Best of the rounds, each step on its own; ours and vipsthumbnail in turns.
  std::array<double, 5> split;
  split.fill(1e9);
  double ours = 1e9, vips = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    std::istringstream line(bench::RunSelf(kBench, {"--thumbnails", dir.Path()}, errors));
    std::array<double, 5> got{};
    for (double& v : got) line >> v;
    double total = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      split[i] = std::min(split[i], got[i]);
      total += got[i];
    }
    ours = std::min(ours, total);
    if (vips < 0) continue;
    std::vector<std::string> args = {"vipsthumbnail", "-s", "256", "-o", "%s_vips.png"};
    args.insert(args.end(), files.begin(), files.end());
    ::setenv("VIPS_CONCURRENCY", "1", 1);
    double v = bench::TimedRun(args);
    vips = v < 0 ? -1 : std::min(vips, v / count);
  }
  std::printf("%zu camera-like JPEGs of 12 to 16 MP (q96-99, 4:2:2, %zu KiB on average) to\n",
              files.size(), bytes / 1024 / files.size());
  std::printf("256 x 256, one core, per file, each of ours in a fresh process:\n");
  std::printf(
      "  tovik          %8.2f ms (read %.2f, decode %.2f, resize %.2f, encode %.2f, "
      "write %.2f)\n",
      ours, split[0], split[1], split[2], split[3], split[4]);
  if (vips < 0) {
    std::printf("  vipsthumbnail failed or is missing (Debian package libvips-tools)\n");
  } else {
    const double ratio = ours / vips;
    std::printf("  vipsthumbnail  %8.2f ms\n", vips);
    std::printf("  ratio          %8.2f (target at most 0.80: %s; goal 0.50: %s)\n", ratio,
                ratio <= 0.8 ? "met" : "NOT met", ratio <= 0.5 ? "met" : "NOT met");
  }

  // Files of every format the file store sizes, in turn, read as the store reads them.
  const Image small = fixtures::Pattern(640, 480);
  const std::string samples[] = {
      *EncodePNG(small),
      *ReadFile(files[0]),
      *ReadFile(files[1]),
      fixtures::EncodeJPEG(small, {.orientation = 6}),
      fixtures::EncodeGIF(640, 480, {0, 0xffffff},
                          {{.width = 2, .height = 2, .indices = {0, 1, 1, 0}}}),
      fixtures::EncodeTIFF(fixtures::Pattern(20, 20)),  // libtiff writes the directory last
      fixtures::EncodeWebP(small, false),
      R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="640" height="480">)",
  };
  constexpr int kFilesSized = 10000;
  int64_t total = 0;
  auto start = Clock::now();
  for (int i = 0; i < kFilesSized; ++i) {
    const std::string& s = samples[i % std::size(samples)];
    auto size = SizeOf(MemoryReader(s));
    if (!size) bench::Die(kBench, "SizeOf failed");
    total += size->width;
  }
  double us = Ms(Clock::now() - start) * 1000 / kFilesSized;
  std::printf("SizeOf over %d files: %.2f us per file (checksum %lld)\n", kFilesSized, us,
              static_cast<long long>(total));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--make") return MakePhotos(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--thumbnails") return Thumbnails(argv[2]);
  return bench::Main(Run);
}
