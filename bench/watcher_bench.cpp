// The storage watcher's cost of a burst of 10,000 file creations: the process's CPU time for
// the burst with the watcher running, less the same burst without it, and how many
// notifications the burst gave (one is expected with the usual 500 ms delay). Five rounds, each
// printed with the load; the figure is the median of the rounds' costs with their range.
// Usage: watcher_bench [work folder] (default $TMPDIR or /tmp).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "processes.hpp"
#include "storage/inotify_watch.hpp"
#include "storage/watcher.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRounds = 5;

void Die(const std::string& what) { bench::Die("watcher_bench", what); }

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

void Burst(const std::string& dir) {
  for (int i = 0; i < 10'000; ++i) {
    UniqueFd fd(
        ::open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    if (!fd.Valid()) Die("creating a file");
  }
}

// CPU seconds of one burst and its aftermath, with or without a watcher on the folder.
double Measure(const std::string& root, bool watched, int& notifications) {
  fs::remove_all(root);
  fs::create_directories(root + "/Tovik");
  std::atomic<int> count = 0;
  storage::Watcher watcher(
      storage::InotifyWatch, [&] { ++count; }, Logger());
  if (watched) {
    watcher.Start(root);
    // Wait until the watch reports a probe, then for its notification to pass.
    for (int i = 0; count == 0; ++i) {
      if (i == 500) Die("the watcher reported nothing");
      if (!WriteFileAtomic(root + "/Tovik/probe" + std::to_string(i), "x", {.flush = false})) {
        Die("cannot write a probe");
      }
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(700ms);
    count = 0;
  }
  double start = CpuSeconds();
  Burst(root + "/Tovik");
  std::this_thread::sleep_for(1500ms);  // the events drained and the notification given
  double cpu = CpuSeconds() - start;
  notifications = count;
  watcher.Stop();
  return cpu;
}

int Run() {
  bench::TempFolder work("tovik-watcher-bench");
  const std::string root = work.Path() + "/storage";
  std::printf("watcher cost of a burst of 10,000 file creations (CPU with it less CPU without):\n");
  std::vector<double> costs;
  for (int round = 0; round < kRounds; ++round) {
    int notes = 0;
    const double without = Measure(root, false, notes);
    const double with = Measure(root, true, notes);
    costs.push_back((with - without) * 1000);
    std::printf(
        "    round %d: with %.1f ms, without %.1f ms, cost %.1f ms, %d notification(s), load "
        "%.2f\n",
        round + 1, with * 1000, without * 1000, costs.back(), notes, bench::Load());
  }
  std::printf("  cost: median %.1f ms CPU (%.1f to %.1f over %d rounds)\n", bench::Median(costs),
              std::ranges::min(costs), std::ranges::max(costs), kRounds);
  return 0;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  if (argc > 1) ::setenv("TMPDIR", argv[1], 1);
  return tovik::bench::Main(tovik::Run);
}
