#pragma once

#include <sys/types.h>

#include <chrono>

#include "base/result.hpp"

namespace tovik::app {

// Waits until process `pid` has ended, at most `limit`. A process that no longer exists counts
// as ended.
Result<void> WaitForExit(pid_t pid, std::chrono::milliseconds limit);

}  // namespace tovik::app
