// Copies and moves out of the shelf through the router, as the file menus make them, beside `cp`
// and `mv` of the same files in the same run: 1,000 files of 10 KiB and one 1 GiB file copied,
// and 10,000 files moved to another file system (/dev/shm when it is one). Ours and the tool run
// in turns, each into a fresh target, and each figure is the best of three rounds.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "service/testing/harness.hpp"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace tovik;

namespace {

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteFiles(const std::string& dir, int count, size_t size) {
  fs::create_directories(dir);
  std::string bytes(size, 'x');
  for (int i = 0; i < count; ++i) {
    std::ofstream(dir + "/file" + std::to_string(i) + ".bin", std::ios::binary) << bytes;
  }
}

void WriteLarge(const std::string& path, int64_t size) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string chunk(1 << 20, 'y');
  for (int64_t done = 0; done < size; done += static_cast<int64_t>(chunk.size())) out << chunk;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The service harness over `root`, on the system clock.
struct Bench : service::testing::Harness {
  explicit Bench(const std::string& root) : Harness(root) {
    if (!Start(Time::System)) std::exit(1);
  }

  // Seconds for one request into `target`.
  double Run(const std::string& channel, std::vector<std::string> args, const std::string& target) {
    fs::create_directories(target);
    dialogs_.ScriptFolder(target);
    auto start = Steady::now();
    auto r = router_.Dispatch(Context::Background(), ipc::Call{channel, "drop", std::move(args)});
    double s = Seconds(Steady::now() - start);
    if (!r) {
      std::fprintf(stderr, "%s failed: %s\n", channel.c_str(), r.error().Message().c_str());
      std::exit(1);
    }
    return s;
  }

  // The records of one shelf folder, as the page sends them.
  std::string Records(const std::string& folder) {
    auto files = store_->ListFolder(Context::Background(), folder);
    return json::Dump(json::Write(*files));
  }
};

double Timed(const std::string& command) {
  auto start = Steady::now();
  if (!Shell(command)) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return Seconds(Steady::now() - start);
}

constexpr int kRounds = 3;

// Runs ours and the tool's round `r` in turns and prints the best of each.
void InTurns(const char* what, const char* tool, const std::function<double(int)>& ours,
             const std::function<double(int)>& theirs) {
  double best_ours = 1e18, best_theirs = 1e18;
  for (int r = 0; r < kRounds; ++r) {
    best_ours = std::min(best_ours, ours(r));
    best_theirs = std::min(best_theirs, theirs(r));
  }
  std::printf("%s: %.3f s; %s: %.3f s; ratio %.2f (best of %d, in turns)\n", what, best_ours, tool,
              best_theirs, best_ours / best_theirs, kRounds);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tovik-file-actions-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  // Targets lie outside the data folder, which refuses copies into it.
  char out_tmpl[] = "/tmp/tovik-file-actions-out-XXXXXX";
  std::string out = mkdtemp(out_tmpl);
  Bench bench(root);

  // 1,000 small files: each tool copies into a folder of its own, a fresh one each round.
  WriteFiles(root + "/storage/Small", 1000, 10 * 1024);
  auto target = [&](const char* who, const char* what, int r) {
    std::string dir = out + "/" + who + "/" + what + std::to_string(r);
    fs::create_directories(dir);
    return dir;
  };
  InTurns(
      "copy-selected-to, 1,000 files of 10 KiB", "cp",
      [&](int r) {
        return bench.Run("copy-selected-to", {bench.Records("Small")}, target("ours", "small", r));
      },
      [&](int r) {
        return Timed("cp " + root + "/storage/Small/*.bin " + target("cp", "small", r) + "/");
      });

  WriteLarge(root + "/storage/Large/large.bin", int64_t{1} << 30);
  Shell("sync");
  InTurns(
      "copy-selected-to, one file of 1 GiB", "cp",
      [&](int r) {
        double s =
            bench.Run("copy-selected-to", {bench.Records("Large")}, target("ours", "large", r));
        fs::remove_all(out + "/ours");
        return s;
      },
      [&](int r) {
        double s =
            Timed("cp " + root + "/storage/Large/large.bin " + target("cp", "large", r) + "/");
        fs::remove_all(out + "/cp");
        return s;
      });
  fs::remove_all(root + "/storage/Large");
  fs::remove_all(out);

  // 10,000 files moved to another file system; mv moves a twin set. Each round makes its files
  // anew.
  struct stat here {
  }, there{};
  if (::stat("/dev/shm", &there) != 0 || ::stat(root.c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    std::printf("move-all-to across file systems: skipped, /dev/shm is no other file system\n");
  } else {
    char other_tmpl[] = "/dev/shm/tovik-file-actions-bench-XXXXXX";
    std::string other = mkdtemp(other_tmpl);
    fs::remove_all(root + "/storage");
    InTurns(
        "move-all-to, 10,000 files of 1 KiB to another file system", "mv",
        [&](int) {
          WriteFiles(root + "/storage/Many", 10000, 1024);
          Shell("sync");
          double s = bench.Run("move-all-to", {}, other + "/ours");
          fs::remove_all(other + "/ours");
          fs::remove_all(root + "/storage");
          return s;
        },
        [&](int) {
          WriteFiles(root + "/mv-source", 10000, 1024);
          Shell("sync");
          fs::create_directories(other + "/mv");
          double s = Timed("mv " + root + "/mv-source/* " + other + "/mv/");
          fs::remove_all(other + "/mv");
          return s;
        });
    fs::remove_all(other);
  }
  fs::remove_all(root);
  return 0;
}
