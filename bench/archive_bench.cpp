// Zipping 200 MB of mixed files (text, noise-like data and image-like gradients, 2 MB each)
// into a file, against Info-ZIP `zip -6` on the same files in the same run (target: at most
// 1.05 times zip's time). The two run in turns; each round prints both times, their ratio and
// the load, and the figure is the median of the rounds' ratios; the archive sizes are shown
// beside. Usage: archive_bench [work folder] (default $TMPDIR or /tmp).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "processes.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr std::string_view kBench = "archive_bench";

void Die(const std::string& what) { bench::Die(kBench, what); }

std::string Content(int kind, size_t size, std::mt19937_64& rng) {
  std::string out(size, '\0');
  switch (kind) {
    case 0: {  // text: words from a small vocabulary
      static const char* kWords[] = {"shelf ", "file ", "folder ", "zip ",   "storage ",
                                     "the ",   "of ",   "and ",    "tovik ", "\n"};
      out.clear();
      while (out.size() < size) out += kWords[rng() % 10];
      out.resize(size);
      break;
    }
    case 1:  // already compressed data: incompressible
      for (auto& c : out) c = static_cast<char>(rng());
      break;
    default:  // raw pixels: gradients with a little noise
      for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i % 4096) / 16 + (rng() % 4));
      }
  }
  return out;
}

void ZipAgainstInfoZip(const std::string& work) {
  std::mt19937_64 rng(7);
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    std::string path = work + "/in/file" + std::to_string(i) + ".bin";
    fs::create_directories(DirName(path));
    if (!WriteFileAtomic(path, Content(i % 3, 2'000'000, rng), {.flush = false})) {
      Die("writing the input");
    }
    paths.push_back(path);
  }
  const std::string ours_zip = work + "/ours.zip", theirs_zip = work + "/theirs.zip";
  auto theirs = [&] {
    fs::remove(theirs_zip);
    std::vector<std::string> argv = {"zip", "-6", "-q", "-j", theirs_zip};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const double ms = bench::TimedRun(argv);
    if (ms < 0) Die("zip failed or is missing (Debian package zip)");
    return ms;
  };
  auto ours = [&] {
    fs::remove(ours_zip);
    auto start = Clock::now();
    auto fd = OpenFile(ours_zip, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd) Die(fd.error().Message());
    auto r = archive::Write(
        Context::Background(),
        [&](std::string_view bytes) { return WriteAll(fd->Get(), bytes, ours_zip); },
        archive::FilesAt(paths));
    if (!r) Die(r.error().Message());
    return bench::Millis(Clock::now() - start);
  };
  std::printf("zip 200 MB of mixed files beside zip -6, in turns:\n");
  bench::RatioRounds rounds("tovik", "zip -6");
  rounds.InTurns(kRounds, ours, theirs);
  std::printf("  archives: tovik %.1f MB, zip -6 %.1f MB\n", fs::file_size(ours_zip) / 1e6,
              fs::file_size(theirs_zip) / 1e6);
  std::printf("  %s\n", rounds.Summary("target <= 1.05").c_str());
}

int Run() {
  bench::TempFolder work("tovik-archive-bench");
  ZipAgainstInfoZip(work.Path());
  return 0;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  if (argc > 1) ::setenv("TMPDIR", argv[1], 1);
  return tovik::bench::Main(tovik::Run);
}
