#include "base/timer.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/guard.hpp"
#include "base/numbers.hpp"
#include "base/worker_pool.hpp"

namespace tovik {

using Clock = std::chrono::steady_clock;

using Armed = std::multimap<Clock::time_point, Timer::Entry*>;

struct Timer::Entry {
  std::function<void()> callback;
  // Its place among the armed timers while it is pending; under the timer thread's lock.
  std::optional<Armed::iterator> slot;
};

namespace {

// The one timer thread. It lives for the whole process (it is never destroyed, so timers may be
// used from static destructors and detached work alike). It wakes only for the earliest timer
// still armed: a stopped timer leaves no wake-up behind.
class TimerThread {
 public:
  static TimerThread& Get() {
    static TimerThread* instance = new TimerThread();
    return *instance;
  }

  std::mutex mu;

  // Caller holds mu.
  void Arm(Timer::Entry& entry, Clock::duration delay) {
    Disarm(entry);
    auto slot = armed_.emplace(SaturatingAdd(Clock::now(), delay), &entry);
    entry.slot = slot;
    // A later timer leaves the thread's wait as it is.
    if (slot == armed_.begin()) wake_.notify_one();
  }
  // Caller holds mu. True when the timer was pending. The thread may still wake once at its
  // time, if it was the earliest, and then waits for the next.
  bool Disarm(Timer::Entry& entry) {
    if (!entry.slot) return false;
    armed_.erase(*entry.slot);
    entry.slot.reset();
    return true;
  }
  // Caller holds mu.
  size_t Count() const { return armed_.size(); }

 private:
  TimerThread() : thread_([this] { Loop(); }) { thread_.detach(); }

  void Loop() {
    std::unique_lock lock(mu);
    for (;;) {
      if (armed_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = armed_.begin();
      // A copy: the timer may be stopped, and its slot gone, while the thread waits.
      const Clock::time_point when = first->first;
      if (Clock::now() < when) {
        wake_.wait_until(lock, when);
        continue;
      }
      Timer::Entry* entry = first->second;
      armed_.erase(first);
      entry->slot.reset();
      workers_.Submit([callback = entry->callback] { (void)Guarded("timer callback", callback); });
    }
  }

  std::condition_variable wake_;
  Armed armed_;
  WorkerPool workers_;
  std::thread thread_;
};

}  // namespace

Timer::Timer(Clock::duration delay, std::function<void()> callback)
    : entry_(std::make_shared<Entry>()) {
  entry_->callback = std::move(callback);
  auto& timers = TimerThread::Get();
  std::lock_guard lock(timers.mu);
  timers.Arm(*entry_, delay);
}

Timer::~Timer() { Stop(); }

bool Timer::Stop() {
  auto& timers = TimerThread::Get();
  std::lock_guard lock(timers.mu);
  return timers.Disarm(*entry_);
}

bool Timer::Reset(Clock::duration delay) {
  auto& timers = TimerThread::Get();
  std::lock_guard lock(timers.mu);
  bool was_pending = entry_->slot.has_value();
  timers.Arm(*entry_, delay);
  return was_pending;
}

size_t ArmedTimers() {
  auto& timers = TimerThread::Get();
  std::lock_guard lock(timers.mu);
  return timers.Count();
}

}  // namespace tovik
