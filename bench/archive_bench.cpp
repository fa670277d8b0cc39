// Zipping 200 MB of mixed files (text, noise-like data and image-like gradients, 2 MB each)
// into a file, against Info-ZIP `zip -6` on the same files in the same run (target: at most
// 1.05 times zip's time). Each figure is the median of three runs; the archive sizes are shown
// beside. Usage: archive_bench [work folder] (default /tmp).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "base/atomic_write.hpp"
#include "base/files.hpp"

extern char** environ;

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Die(const std::string& what) {
  std::fprintf(stderr, "archive_bench: %s\n", what.c_str());
  std::exit(1);
}

double Seconds(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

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

void Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    Die("cannot run " + argv[0] + " (Info-ZIP zip is needed)");
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Die(argv[0] + " failed");
  }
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
  std::vector<double> ours, theirs;
  for (int run = 0; run < 3; ++run) {
    fs::remove(theirs_zip);
    std::vector<std::string> argv = {"zip", "-6", "-q", "-j", theirs_zip};
    argv.insert(argv.end(), paths.begin(), paths.end());
    theirs.push_back(Seconds([&] { Run(argv); }));

    fs::remove(ours_zip);
    ours.push_back(Seconds([&] {
      auto fd = OpenFile(ours_zip, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (!fd) Die(fd.error().Message());
      auto r = archive::Write(
          Context::Background(),
          [&](std::string_view bytes) { return WriteAll(fd->Get(), bytes, ours_zip); },
          archive::FilesAt(paths));
      if (!r) Die(r.error().Message());
    }));
  }
  double a = Median(ours), b = Median(theirs);
  std::printf(
      "zip 200 MB of mixed files: tovik %.3f s (%.1f MB), zip -6 %.3f s (%.1f MB), "
      "ratio %.2f (target <= 1.05)\n",
      a, fs::file_size(ours_zip) / 1e6, b, fs::file_size(theirs_zip) / 1e6, a / b);
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : "/tmp";
  std::string tmpl = base + "/tovik-archive-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) tovik::Die("cannot make a work folder in " + base);
  tovik::ZipAgainstInfoZip(tmpl);
  std::filesystem::remove_all(tmpl);
  return 0;
}
