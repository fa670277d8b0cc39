// Thumbnailing a 12-megapixel JPEG photograph (quality 90) into 256 x 256, against vipsthumbnail
// on the same files in the same run, both on one core; and Size over 10,000 header prefixes.
//
// Both sides read the file, scale it and write a PNG. vipsthumbnail gets ten copies in one run,
// so its start-up is spread over ten files as our per-file time spreads nothing.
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

constexpr int kFiles = 10;
constexpr int kRounds = 3;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The test pattern with noise on top, so the JPEG holds about as much detail as a photograph.
Image Photo(int width, int height) {
  Image image = fixtures::Pattern(width, height);
  uint32_t seed = 12345;
  for (size_t i = 0; i < image.pix.size(); ++i) {
    if (i % 4 == 3) continue;
    seed = seed * 1664525 + 1013904223;
    int v = image.pix[i] + static_cast<int>(seed >> 27) - 16;
    image.pix[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  return image;
}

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
  const std::string jpeg = fixtures::EncodeJPEG(Photo(4000, 3000), {.quality = 90});
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(fmt::format("{}/photo-{}.jpg", dir, i));
    if (!WriteFileAtomic(files.back(), jpeg, {.flush = false})) return 1;
  }

  double ours = 1e9, vips = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    for (const auto& f : files) Thumbnail(f, f + "_tovik.png");
    ours = std::min(ours, Ms(Clock::now() - start) / kFiles);
    double v = Vips(files);
    if (v < 0) {
      std::printf("vipsthumbnail failed or is missing (Debian package libvips-tools)\n");
      vips = -1;
      break;
    }
    vips = std::min(vips, v / kFiles);
  }
  std::printf("12 MP JPEG (%zu KiB) to 256 x 256, one core, per file:\n", jpeg.size() / 1024);
  std::printf("  tovik          %8.2f ms\n", ours);
  if (vips > 0) {
    std::printf("  vipsthumbnail  %8.2f ms\n", vips);
    std::printf("  ratio          %8.2f (target at most 0.80)\n", ours / vips);
  }

  // Header prefixes of every format the file store sizes, in turn.
  const Image small = fixtures::Pattern(640, 480);
  const std::string samples[] = {
      *EncodePNG(small),
      jpeg.substr(0, 4096),
      fixtures::EncodeJPEG(small, {.orientation = 6}),
      fixtures::EncodeGIF(640, 480, {0, 0xffffff},
                          {{.width = 2, .height = 2, .indices = {0, 1, 1, 0}}}),
      fixtures::EncodeTIFF(fixtures::Pattern(20, 20)),  // libtiff writes the directory last
      fixtures::EncodeWebP(small, false),
      R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="640" height="480">)",
  };
  constexpr int kPrefixes = 10000;
  int64_t total = 0;
  auto start = Clock::now();
  for (int i = 0; i < kPrefixes; ++i) {
    const std::string& s = samples[i % std::size(samples)];
    auto size = Size(std::string_view(s).substr(0, 4096));
    if (!size) std::abort();
    total += size->width;
  }
  double us = Ms(Clock::now() - start) * 1000 / kPrefixes;
  std::printf("Size over %d header prefixes: %.2f us per file (checksum %lld)\n", kPrefixes, us,
              static_cast<long long>(total));
  (void)RemoveAll(dir);
  return 0;
}
