// How many threads CPU-bound work should use.
#pragma once

#include <optional>
#include <string_view>

namespace tovik {

// The cores this process may run on: those of its affinity mask, which a container's cpuset or
// `taskset` narrows (the machine's count alone would put several busy threads on each of them),
// fewer when a cgroup's CPU quota allows less, at least 1.
unsigned UsableCores();

// The cores a cgroup quota allows, rounded up, from text as cgroup v2's cpu.max holds it
// ("<quota> <period>" in microseconds, or "max <period>"; a negative quota is v1's "no limit");
// nothing when it sets no limit or doesn't parse.
std::optional<unsigned> QuotaCores(std::string_view cpu_max);

// What the cores are doing when CPU work arrives.
struct CoreView {
  unsigned usable = 1;  // UsableCores()
  unsigned online = 1;  // the machine's cores, which the load is spread over
  double load = 0;      // runnable threads machine-wide, averaged over the last minute
};

// The view now: the load from /proc/loadavg (0 when it can't be read).
CoreView ReadCoreView();

// Threads for CPU-bound work: the machine's idle cores, within the usable ones. On a busy
// machine more threads than idle cores take no less time, only more CPU and memory; at least
// two (where two are usable) so one waiting on a read doesn't stop the work.
unsigned ThreadsFor(const CoreView& view);

}  // namespace tovik
