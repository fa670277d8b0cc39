// Thumbnailing camera photographs (8 to 16 megapixels, with what cameras write: an EXIF block
// with an embedded thumbnail, 4:2:0 and 4:2:2 chroma, restart markers, orientation 6 and 8, one
// progressive file, and content with a photograph's detail rather than noise) into 256 x 256,
// against vipsthumbnail on the same files in the same run, both on one core; and SizeOf over
// 10,000 files as the file store reads them.
//
// Both sides read the file, scale it and write a PNG. vipsthumbnail gets all files in one run,
// so its start-up is spread over them as our per-file time spreads nothing.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file_tree.hpp"
#include "base/files.hpp"
#include "imaging/fixtures.hpp"
#include "imaging/imaging.hpp"

extern char** environ;

namespace {

using namespace tovik;
using namespace tovik::imaging;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;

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
// What a few cameras and phones write.
const Photo kPhotos[] = {
    {4000, 3000, {.quality = 92, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k420}},
    {4000,
     3000,
     {.quality = 95,
      .orientation = 6,
      .thumbnail = 160,
      .chroma = Chroma::k422,
      .restart_rows = 2}},
    {4608,
     3456,
     {.quality = 90,
      .orientation = 6,
      .thumbnail = 160,
      .chroma = Chroma::k420,
      .restart_rows = 1}},
    {3264, 2448, {.quality = 93, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k422}},
    {4000,
     3000,
     {.quality = 90,
      .orientation = 8,
      .progressive = true,
      .thumbnail = 160,
      .chroma = Chroma::k420}},
    {4896,
     3264,
     {.quality = 92,
      .orientation = 1,
      .thumbnail = 160,
      .chroma = Chroma::k420,
      .restart_rows = 4}},
    {4032, 3024, {.quality = 90, .orientation = 6, .thumbnail = 160, .chroma = Chroma::k420}},
    {3456, 2304, {.quality = 96, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k422}},
};

// Reads the file, fits it and writes the thumbnail, as the thumbnail cache does.
void Thumbnail(const std::string& in, const std::string& out) {
  auto bytes = ReadFile(in);
  if (!bytes) std::abort();
  Decoded d = DecodeFit(*bytes, 256);
  if (!d.image) std::abort();
  auto png = EncodePNG(*d.image);
  if (!png || !WriteFileAtomic(out, *png, {.flush = false})) std::abort();
}

// Runs vipsthumbnail over the files on one thread; its time for the whole run.
double Vips(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"vipsthumbnail", "-s", "256", "-o", "%s_vips.png"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("VIPS_CONCURRENCY", "1", 1);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Ms(Clock::now() - start);
}

}  // namespace

int main() {
  // One core for us and for the child we start.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);

  char dir_template[] = "/tmp/tovik-imaging-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const std::string dir = dir_template;
  std::vector<std::string> files, jpegs;
  size_t bytes = 0;
  for (const Photo& photo : kPhotos) {
    jpegs.push_back(fixtures::EncodeJPEG(
        Scene(photo.width, photo.height, static_cast<uint32_t>(files.size() + 7)), photo.options));
    bytes += jpegs.back().size();
    files.push_back(fmt::format("{}/photo-{}.jpg", dir, files.size()));
    if (!WriteFileAtomic(files.back(), jpegs.back(), {.flush = false})) return 1;
  }
  const int count = static_cast<int>(files.size());

  double ours = 1e9, vips = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    for (const auto& f : files) Thumbnail(f, f + "_tovik.png");
    ours = std::min(ours, Ms(Clock::now() - start) / count);
    double v = Vips(files);
    if (v < 0) {
      std::printf("vipsthumbnail failed or is missing (Debian package libvips-tools)\n");
      vips = -1;
      break;
    }
    vips = std::min(vips, v / count);
  }
  std::printf("%d camera-like JPEGs of 8 to 16 MP (%zu KiB on average) to 256 x 256, one core,\n",
              count, bytes / 1024 / files.size());
  std::printf("per file:\n");
  std::printf("  tovik          %8.2f ms\n", ours);
  if (vips > 0) {
    const double ratio = ours / vips;
    std::printf("  vipsthumbnail  %8.2f ms\n", vips);
    std::printf("  ratio          %8.2f (target at most 0.80: %s; goal 0.50)\n", ratio,
                ratio <= 0.8 ? "met" : "NOT met");
  }

  // Files of every format the file store sizes, in turn, read as the store reads them.
  const Image small = fixtures::Pattern(640, 480);
  const std::string samples[] = {
      *EncodePNG(small),
      jpegs[0],
      jpegs[1],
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
    if (!size) std::abort();
    total += size->width;
  }
  double us = Ms(Clock::now() - start) * 1000 / kFilesSized;
  std::printf("SizeOf over %d files: %.2f us per file (checksum %lld)\n", kFilesSized, us,
              static_cast<long long>(total));
  (void)RemoveAll(dir);
  return 0;
}
