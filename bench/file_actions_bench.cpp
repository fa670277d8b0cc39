// Copies and moves out of the shelf through the router, as the file menus make them, beside `cp`
// and `mv` of the same files in the same run: 1,000 files of 10 KiB and one 1 GiB file copied,
// and 10,000 files moved to another file system (/dev/shm when it is one). Ours and the tool run
// in turns, each into a fresh target; each round prints both times, their ratio and the load, and
// each figure is the median of the rounds' ratios.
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

#include "processes.hpp"
#include "service/testing/harness.hpp"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace tovik;

namespace {

using bench::Millis;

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

  // Milliseconds for one request into `target`.
  double Run(const std::string& channel, std::vector<std::string> args, const std::string& target) {
    fs::create_directories(target);
    dialogs_.ScriptFolder(target);
    auto start = Steady::now();
    auto r = router_.Dispatch(Context::Background(), ipc::Call{channel, "drop", std::move(args)});
    double s = Millis(Steady::now() - start);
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
  return Millis(Steady::now() - start);
}

constexpr int kRounds = 5;

// Runs ours and the tool's round `r` in turns, each round printed, then the summary.
void InTurns(const char* what, const char* tool, const std::function<double(int)>& ours,
             const std::function<double(int)>& theirs) {
  std::printf("%s, beside %s:\n", what, tool);
  bench::RatioRounds rounds("tovik", tool);
  int our_round = 0, their_round = 0;
  rounds.InTurns(
      kRounds, [&] { return ours(our_round++); }, [&] { return theirs(their_round++); });
  std::printf("  %s\n", rounds.Summary().c_str());
}

int Run() {
  bench::TempFolder root_folder("tovik-file-actions-bench");
  const std::string& root = root_folder.Path();
  // Targets lie outside the data folder, which refuses copies into it.
  bench::TempFolder out_folder("tovik-file-actions-out");
  const std::string& out = out_folder.Path();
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

  // 10,000 files moved to another file system; mv moves a twin set. Each round makes its files
  // anew.
  struct stat here {
  }, there{};
  if (::stat("/dev/shm", &there) != 0 || ::stat(root.c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    std::printf("move-all-to across file systems: skipped, /dev/shm is no other file system\n");
  } else {
    bench::TempFolder other_folder("tovik-file-actions-bench", "/dev/shm");
    const std::string& other = other_folder.Path();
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
  }
  return 0;
}

}  // namespace

int main() { return bench::Main(Run); }
