// The one sense of time: the steady time and the wall time, timers that can be stopped and
// restarted, sleeps, and tasks of their own. Injected, so tests move time by hand; a context's
// deadlines and waits run on the clock its root was made on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tovik {

class Context;

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// One started timer: its function runs once, off the caller's thread, unless stopped first.
class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
  // True when this call kept the function from running.
  virtual bool Stop() = 0;
  // Arms the timer again for `delay` from now; true when it was still pending.
  virtual bool Reset(Duration delay) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // For intervals and deadlines: never goes back.
  virtual TimePoint Now() = 0;
  // For what is stored or shown (expiry dates, connection times); may jump.
  virtual WallTime WallNow() = 0;
  // The returned timer stops when destroyed.
  virtual std::unique_ptr<ClockTimer> After(Duration delay, std::function<void()> fn) = 0;
  // Sleeps for `delay`; false when `ctx` ended first.
  virtual bool Sleep(Duration delay, const Context& ctx) = 0;
  // Runs `fn` on a task of its own.
  virtual void Go(std::function<void()> fn) = 0;
};

// steady_clock, system_clock, the shared timer thread and detached threads.
std::shared_ptr<Clock> SystemClock();

// Milliseconds since 1970, the form stored times take.
int64_t UnixMillis(WallTime t);

}  // namespace tovik
