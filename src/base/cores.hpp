// How many threads CPU-bound work should use.
#pragma once

namespace tovik {

// The cores this process may run on: those of its affinity mask, which a container's cpuset or
// `taskset` narrows (the machine's count alone would put several busy threads on each of them),
// at least 1.
unsigned UsableCores();

}  // namespace tovik
