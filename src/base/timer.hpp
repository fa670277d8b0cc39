// Timer: runs a callback once after a delay, on a worker thread, unless stopped first.
// All timers share one timer thread; callbacks never run on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tovik {

class Timer {
 public:
  Timer(std::chrono::steady_clock::duration delay, std::function<void()> callback);
  // Stops the timer; a callback that has already started goes on.
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // True when this call kept the callback from running.
  bool Stop();
  // Arms the timer again for `delay` from now; true when it was still pending.
  bool Reset(std::chrono::steady_clock::duration delay);

  struct Entry;

 private:
  std::shared_ptr<Entry> entry_;
};

// How many timers of the process are pending, for tests: a stopped one counts no more.
size_t ArmedTimers();

}  // namespace tovik
