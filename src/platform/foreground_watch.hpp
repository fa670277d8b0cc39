// Tells of every change of what is in front: which window the window manager reports active, and
// that window's state (where full screen is told). It hears the X server's property changes on
// a private connection, on a thread of its own, so nothing wakes while nothing changes.
#pragma once

#include <functional>
#include <memory>

#include "base/result.hpp"

namespace tovik::platform {

// A running watch, or a test's stand-in; it stops when destroyed.
class ForegroundWatch {
 public:
  virtual ~ForegroundWatch() = default;
};

// Watching once the X server has taken the watch of the root window. `changed` runs on the
// watch's thread after each change; `lost` once when the connection breaks, after which nothing
// more is told. Neither runs once the watch is destroyed.
Result<std::unique_ptr<ForegroundWatch>> WatchForeground(std::function<void()> changed,
                                                         std::function<void()> lost);

}  // namespace tovik::platform
