#include "base/timer.hpp"

#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "base/guard.hpp"
#include "base/numbers.hpp"
#include "base/worker_pool.hpp"

namespace tovik {

using Clock = std::chrono::steady_clock;

struct Timer::Entry {
  std::function<void()> callback;
  // Bumped by every Stop and Reset, so a heap slot of an earlier arming is ignored.
  uint64_t generation = 0;
  bool pending = false;
};

namespace {

struct Slot {
  Clock::time_point when;
  uint64_t generation;
  std::weak_ptr<Timer::Entry> entry;
  bool operator>(const Slot& other) const { return when > other.when; }
};

// The one timer thread. It lives for the whole process (it is never destroyed, so timers may be
// used from static destructors and detached work alike).
class TimerThread {
 public:
  static TimerThread& Get() {
    static TimerThread* instance = new TimerThread();
    return *instance;
  }

  std::mutex mu;

  void Arm(const std::shared_ptr<Timer::Entry>& entry, Clock::duration delay) {
    // Caller holds mu.
    entry->pending = true;
    heap_.push(Slot{SaturatingAdd(Clock::now(), delay), entry->generation, entry});
    wake_.notify_one();
  }

 private:
  TimerThread() : thread_([this] { Loop(); }) { thread_.detach(); }

  void Loop() {
    std::unique_lock lock(mu);
    for (;;) {
      if (heap_.empty()) {
        wake_.wait(lock);
        continue;
      }
      Slot next = heap_.top();
      if (Clock::now() < next.when) {
        wake_.wait_until(lock, next.when);
        continue;
      }
      heap_.pop();
      auto entry = next.entry.lock();
      if (!entry || !entry->pending || entry->generation != next.generation) continue;
      entry->pending = false;
      workers_.Submit([callback = entry->callback] { (void)Guarded("timer callback", callback); });
    }
  }

  std::condition_variable wake_;
  std::priority_queue<Slot, std::vector<Slot>, std::greater<>> heap_;
  WorkerPool workers_;
  std::thread thread_;
};

}  // namespace

Timer::Timer(Clock::duration delay, std::function<void()> callback)
    : entry_(std::make_shared<Entry>()) {
  entry_->callback = std::move(callback);
  auto& timers = TimerThread::Get();
  std::lock_guard lock(timers.mu);
  timers.Arm(entry_, delay);
}

Timer::~Timer() { Stop(); }

bool Timer::Stop() {
  auto& timers = TimerThread::Get();
  std::lock_guard lock(timers.mu);
  bool was_pending = entry_->pending;
  entry_->pending = false;
  ++entry_->generation;
  return was_pending;
}

bool Timer::Reset(Clock::duration delay) {
  auto& timers = TimerThread::Get();
  std::lock_guard lock(timers.mu);
  bool was_pending = entry_->pending;
  ++entry_->generation;
  timers.Arm(entry_, delay);
  return was_pending;
}

}  // namespace tovik
