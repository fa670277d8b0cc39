// The storage watcher's cost of a burst of 10,000 file creations: the process's CPU time for
// the burst with the watcher running, less the same burst without it, and how many
// notifications the burst gave (one is expected with the usual 500 ms delay). Medians of five
// runs.
// Usage: watcher_bench [work folder] (default /tmp).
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
#include "storage/inotify_watch.hpp"
#include "storage/watcher.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Die(const std::string& what) {
  std::fprintf(stderr, "watcher_bench: %s\n", what.c_str());
  std::exit(1);
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

double Median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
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

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : "/tmp";
  std::string tmpl = base + "/tovik-watcher-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) tovik::Die("cannot make a work folder in " + base);
  std::vector<double> with, without;
  std::vector<double> notes;
  for (int run = 0; run < 5; ++run) {
    int n = 0;
    without.push_back(tovik::Measure(tmpl + "/storage", false, n));
    with.push_back(tovik::Measure(tmpl + "/storage", true, n));
    notes.push_back(n);
  }
  double cost = tovik::Median(with) - tovik::Median(without);
  std::printf(
      "watcher cost of a burst of 10,000 file creations: %.1f ms CPU "
      "(burst alone %.1f ms), %.0f notification(s)\n",
      cost * 1000, tovik::Median(without) * 1000, tovik::Median(notes));
  std::filesystem::remove_all(tmpl);
  return 0;
}
