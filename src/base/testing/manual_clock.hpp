// A clock that only moves when the test moves it. Timers fire on the thread that advances the
// clock, in the order they fall due (a context's deadlines among them, for contexts made on it);
// tasks started by Go run on threads of their own, and the clock waits for each to sleep again
// or end before it moves on, so every run is the same. Other threads may sleep on it too: they
// wake when time reaches them, but the clock does not wait for what they do next. The wall time
// moves with the steady time, from a fixed start.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.hpp"

namespace tovik {

class ManualClock : public Clock {
 public:
  ManualClock();
  // Waits for the tasks to end (each must end or sleep on a context that ends).
  ~ManualClock() override;

  TimePoint Now() override;
  WallTime WallNow() override;
  std::unique_ptr<ClockTimer> After(Duration delay, std::function<void()> fn) override;
  bool Sleep(Duration delay, const Context& ctx) override;
  void Go(std::function<void()> fn) override;

  // Moves time on by `d`, stopping at each due timer and sleep on the way: fires the timers,
  // wakes the sleepers and lets the tasks run until they sleep again or end.
  void Advance(Duration d);
  // From now on each sleep moves the clock on by its own length at once (firing the timers and
  // waking the sleepers on the way, without waiting for tasks), for code that sleeps on a thread
  // the test does not drive, such as its own.
  void SpendSleeps();
  // The length of every sleep asked of the clock, in order.
  std::vector<Duration> SleepsAsked() const;
  // Waits until every task sleeps or has ended.
  void Settle();
  // Timers armed and not yet fired or stopped.
  size_t PendingTimers() const;
  // Sleeps begun and not yet woken, on tasks and on other threads.
  size_t Sleepers() const;

  struct Entry;

 private:
  friend class ManualTimer;
  struct Sleeper;
  // With mu_ held.
  void WaitQuiet(std::unique_lock<std::mutex>& lock);
  // Moves time to `target` as Advance does; waits for the tasks at each stop when `settle`.
  void MoveTo(std::unique_lock<std::mutex>& lock, TimePoint target, bool settle);
  void Arm(const std::shared_ptr<Entry>& entry, Duration delay);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  const TimePoint start_;
  TimePoint now_;
  bool spend_sleeps_ = false;
  std::vector<Duration> asked_;
  uint64_t seq_ = 0;
  // Armed timers by (when, arming order).
  std::map<std::pair<TimePoint, uint64_t>, std::weak_ptr<Entry>> timers_;
  std::vector<Sleeper*> sleepers_;
  size_t running_ = 0;   // tasks started and not ended
  size_t sleeping_ = 0;  // of those, asleep and not yet released
  std::vector<std::thread> threads_;
};

}  // namespace tovik
