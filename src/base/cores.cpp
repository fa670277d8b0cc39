/*
 * Turns the process's limits and the machine's load into a thread count. UsableCores takes the
 * affinity mask and lowers it to the cgroup quota, which QuotaCores parses from text. ReadCoreView
 * joins that number with the online cores and the load, and ThreadsFor is plain arithmetic on the
 * view, so tests can feed it fixed values.
 */
#include "base/cores.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tovik {
namespace {

// A file that can't be opened gives an empty string, which QuotaCores takes as no limit.
std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether a v1 hierarchy's controller list ("cpu,cpuacct") holds the cpu controller.
bool NamesCPU(const std::string& controllers) {
  std::istringstream names(controllers);
  for (std::string name; std::getline(names, name, ',');) {
    // Whole names are compared, so "cpuset" or "cpuacct" alone doesn't match.
    if (name == "cpu") return true;
  }
  return false;
}

// The tightest quota on this process's cgroup and the cgroups above it (v2), or its v1 cpu
// cgroup's.
std::optional<unsigned> CgroupQuotaCores() {
  std::ifstream groups("/proc/self/cgroup");
  std::optional<unsigned> least;
  auto take = [&](std::optional<unsigned> cores) {
    if (cores && (!least || *cores < *least)) least = cores;
  };
  for (std::string line; std::getline(groups, line);) {
    // Splits "4:cpu,cpuacct:/a/b" at its first two colons; later colons stay in the path.
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::filesystem::path path = line.substr(second + 1);
    if (controllers.empty()) {
      // A v2 line has an empty controller list, as in "0::/a/b". The walk goes from
      // /sys/fs/cgroup/a/b up to /sys/fs/cgroup, since a quota on a parent binds its children too.
      // relative_path() matters: appending an absolute path would replace the left side.
      for (std::filesystem::path dir = "/sys/fs/cgroup" / path.relative_path();;
           dir = dir.parent_path()) {
        take(QuotaCores(FirstLine(dir / "cpu.max")));
        if (dir == "/sys/fs/cgroup" || dir == dir.parent_path()) break;
      }
    } else if (NamesCPU(controllers)) {
      const std::filesystem::path dir = "/sys/fs/cgroup/cpu" / path.relative_path();
      // v1 keeps the two numbers in separate files; joined, they read like cpu.max.
      take(QuotaCores(FirstLine(dir / "cpu.cfs_quota_us") + " " +
                      FirstLine(dir / "cpu.cfs_period_us")));
    }
  }
  return least;
}

}  // namespace

unsigned UsableCores() {
  // hardware_concurrency() may return 0 when the count is unknown. This value stays when the
  // affinity call fails.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    cores = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  // Read once, on the first call: a quota changed later goes unnoticed, while the affinity mask is
  // read again each time.
  static const std::optional<unsigned> quota = CgroupQuotaCores();
  return quota ? std::min(cores, *quota) : cores;
}

std::optional<unsigned> QuotaCores(std::string_view cpu_max) {
  const size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota_text = cpu_max.substr(0, space);
  const std::string_view period_text = cpu_max.substr(space + 1);
  long long quota = 0, period = 0;
  if (std::from_chars(quota_text.data(), quota_text.data() + quota_text.size(), quota).ec !=
          std::errc() ||
      std::from_chars(period_text.data(), period_text.data() + period_text.size(), period).ec !=
          std::errc() ||
      quota < 0 || period <= 0) {
    return std::nullopt;
  }
  // Rounds up: 150000 of 100000 gives 249999 / 100000 = 2. A quota of 0 still gives 1.
  return static_cast<unsigned>(std::max(1LL, (quota + period - 1) / period));
}

CoreView ReadCoreView() {
  CoreView view;
  view.usable = UsableCores();
  view.online = static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  std::ifstream("/proc/loadavg") >> view.load;
  return view;
}

unsigned ThreadsFor(const CoreView& view) {
  const unsigned usable = std::max(1u, view.usable);
  const double idle = std::max(0.0, static_cast<double>(view.online) - view.load);
  const auto threads = static_cast<unsigned>(std::min<double>(usable, std::lround(idle)));
  // With 8 online and a load of 7.6, idle 0.4 rounds to 0 and the floor lifts it to 2. The floor
  // drops to 1 when one core is usable, because clamp needs its lower bound no higher than its
  // upper.
  return std::clamp(threads, std::min(2u, usable), usable);
}

}  // namespace tovik
