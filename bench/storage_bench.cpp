// File store figures, printed side by side with their targets:
//  - importing one 1 GiB file, against `cp` of the same file on the same file system in the
//    same run (target: at most 1.1 times cp's time);
//  - a warm List of 10,000 files in 100 folders, against a minimal parallel readdir + statx walk
//    of the same tree with as many threads, in the same run (target: at most 1.2 times the walk);
//    a listing takes some 10-40 ms, so each round times several of them back to back, long enough
//    that a moment of other work on the machine moves one round's ratio little, and gives the
//    CPU time (user and system, all threads) each side took beside its wall time;
//  - a cold List of the same shelf, every file an image whose header is read (our figure).
// Ours and the reference run in turns; each round prints both times, their ratio and the load, and
// each figure is the median of the rounds' ratios. Usage: storage_bench [work folder] (default
// $TMPDIR or /tmp).
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/cores.hpp"
#include "base/files.hpp"
#include "imaging/imaging.hpp"
#include "processes.hpp"
#include "storage/store.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kImportRounds = 5;
constexpr int kListRounds = 15;
constexpr int kListingsPerRound = 20;

double Ms(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return bench::Millis(Clock::now() - start);
}

// This process's CPU time so far, user and system, in milliseconds.
double CpuMs() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(use.ru_utime) + ms(use.ru_stime);
}

void Die(const std::string& what) { bench::Die("storage_bench", what); }

void ImportAgainstCp(const std::string& work) {
  const std::string source = work + "/source.bin";
  {
    auto fd = CreateExclusive(source, 0644);
    if (!fd) Die(fd.error().Message());
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (int i = 0; i < 1024; ++i) {
      block[0] = static_cast<char>(i);
      if (!WriteAll(fd->Get(), block, source)) Die("writing the source");
    }
  }
  storage::Store store({.Root = [work] { return work + "/root"; }});
  std::printf("import 1 GiB beside cp, in turns:\n");
  bench::RatioRounds rounds("tovik", "cp");
  rounds.InTurns(
      kImportRounds,
      [&] {
        Result<domain::StoredFile> file = Fail(Error("not run"));
        const double ms =
            Ms([&] { file = store.Import(Context::Background(), source, "", nullptr); });
        if (!file) Die(file.error().Message());
        fs::remove(work + "/root/" + file->Path);
        return ms;
      },
      [&] {
        const std::string copy = work + "/copy.bin";
        const double ms = bench::TimedRun({"cp", source, copy});
        if (ms < 0) Die("cp failed");
        fs::remove(copy);
        return ms;
      });
  fs::remove(source);
  std::printf("  %s\n", rounds.Summary("target <= 1.10").c_str());
}

// The reference: threads that take folders from one queue, read each with readdir and statx
// every entry, adding the folders they find. The threads are started once, outside the timing.
class ReferenceWalk {
 public:
  explicit ReferenceWalk(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~ReferenceWalk() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // Gives the number of regular files found.
  size_t Walk(const std::string& top) {
    std::unique_lock lock(mu_);
    files_ = 0;
    queue_.push_back(top);
    cv_.notify_all();
    done_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    return files_;
  }

 private:
  void Work() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::string dir = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      std::vector<std::string> subs;
      size_t files = 0;
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
          if (e->d_name[0] == '.') continue;
          struct statx sx {};
          if (statx(dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                    &sx) != 0) {
            continue;
          }
          if (S_ISDIR(sx.stx_mode)) {
            subs.push_back(dir + "/" + e->d_name);
          } else if (S_ISREG(sx.stx_mode)) {
            ++files;
          }
        }
        closedir(d);
      }
      lock.lock();
      --busy_;
      files_ += files;
      for (auto& sub : subs) queue_.push_back(std::move(sub));
      cv_.notify_all();
      if (queue_.empty() && busy_ == 0) done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_, done_;
  std::deque<std::string> queue_;
  int busy_ = 0;
  size_t files_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

void Listing(const std::string& work) {
  const std::string root = work + "/shelf";
  imaging::Image image = imaging::Image::Make(64, 48);
  std::ranges::fill(image.pix, 0x80);
  const std::string png = *imaging::EncodePNG(image);
  for (int folder = 0; folder < 100; ++folder) {
    std::string dir = root + "/storage/Folder " + std::to_string(folder);
    fs::create_directories(dir);
    for (int i = 0; i < 100; ++i) {
      std::string path = dir + "/image " + std::to_string(i) + ".png";
      if (!WriteFileAtomic(path, png, {.flush = false})) Die("writing the shelf");
    }
  }
  std::vector<double> cold;
  for (int run = 0; run < 5; ++run) {
    storage::Store fresh({.Root = [root] { return root; }});
    cold.push_back(Ms([&] {
      auto files = fresh.List(Context::Background());
      if (!files || files->size() != 10'000) Die("cold listing");
    }));
  }
  storage::Store store({.Root = [root] { return root; }});
  if (!store.List(Context::Background())) Die("warming up");
  const unsigned threads = std::min(UsableCores(), 8u);
  ReferenceWalk reference(threads);
  std::printf(
      "warm List of 10,000 files in 100 folders beside a readdir+statx walk (%u threads), %d "
      "listings a round:\n",
      threads, kListingsPerRound);
  // Wall and CPU milliseconds of a round of one side.
  struct Took {
    double wall = 0, cpu = 0;
  };
  auto timed = [](const std::function<void()>& listing) {
    const double cpu = CpuMs();
    Took took;
    took.wall = Ms([&] {
      for (int i = 0; i < kListingsPerRound; ++i) listing();
    });
    took.cpu = CpuMs() - cpu;
    return took;
  };
  auto ours = [&] {
    return timed([&] {
      auto files = store.List(Context::Background());
      if (!files || files->size() != 10'000) Die("warm listing");
    });
  };
  auto walk = [&] {
    return timed([&] {
      if (reference.Walk(root + "/storage") != 10'000) Die("reference walk");
    });
  };
  bench::RatioRounds wall("tovik", "walk"), cpu("tovik CPU", "walk CPU");
  for (int round = 0; round < kListRounds; ++round) {
    Took a, b;
    if (round % 2 == 0) {
      a = ours();
      b = walk();
    } else {
      b = walk();
      a = ours();
    }
    wall.Add(a.wall, b.wall);
    cpu.Add(a.cpu, b.cpu);
  }
  std::printf("  %s\n  %s\n", wall.Summary("target <= 1.20").c_str(), cpu.Summary().c_str());
  std::printf("cold List of the same files, image headers read: %.1f ms (median of %zu)\n",
              bench::Median(cold), cold.size());
}

int Run() {
  bench::TempFolder work("tovik-storage-bench");
  ImportAgainstCp(work.Path());
  Listing(work.Path());
  return 0;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  if (argc > 1) ::setenv("TMPDIR", argv[1], 1);
  return tovik::bench::Main(tovik::Run);
}
