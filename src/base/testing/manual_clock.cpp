/*
 * Keeps simulated time in now_ and moves it from one due timer or sleep to the next in MoveTo,
 * which serves both Advance and spent sleeps. After arms an entry that the returned timer owns and
 * the clock holds only weakly; Sleep lists a record on its own stack and blocks until MoveTo or an
 * ended context releases it. One mutex guards this state and is let go while timer callbacks run,
 * so they may use the clock. The clock counts as quiet when as many tasks sleep as are running.
 */
#include "base/testing/manual_clock.hpp"

#include <algorithm>

#include "base/guard.hpp"
#include "base/numbers.hpp"

namespace tovik {

struct ManualClock::Entry {
  std::function<void()> fn;
  bool pending = false;
  std::pair<TimePoint, uint64_t> key;
};

// Lives on the stack of Sleep, which takes its pointer out of sleepers_ before returning.
struct ManualClock::Sleeper {
  TimePoint deadline;
  bool released = false;
  bool cancelled = false;
  bool listed = false;  // among the sleepers, so counted while asleep
  bool task = false;    // a task of Go, which the clock waits for
};

namespace {
// Set on the threads Go starts.
thread_local const ManualClock* task_of = nullptr;
}  // namespace

// Refers to the clock and locks it even when destroyed, so the clock must outlive its timers. The
// entry keeps its function after firing, which lets Reset arm it again.
class ManualTimer : public ClockTimer {
 public:
  ManualTimer(ManualClock& clock, std::shared_ptr<ManualClock::Entry> entry)
      : clock_(clock), entry_(std::move(entry)) {}
  ~ManualTimer() override { Stop(); }

  bool Stop() override {
    std::lock_guard lock(clock_.mu_);
    return Disarm();
  }

  bool Reset(Duration delay) override {
    std::lock_guard lock(clock_.mu_);
    bool was = Disarm();
    clock_.Arm(entry_, delay);
    return was;
  }

 private:
  // With the clock's lock held.
  bool Disarm() {
    if (!entry_->pending) return false;
    clock_.timers_.erase(entry_->key);
    entry_->pending = false;
    return true;
  }

  ManualClock& clock_;
  std::shared_ptr<ManualClock::Entry> entry_;
};

namespace {
// Any fixed point far from zero, so "never" (a zero time) lies long before it.
constexpr TimePoint kStart = TimePoint() + std::chrono::hours(24 * 365);
// 2027-01-15 08:00 UTC, whole seconds, so stored times in milliseconds are round.
constexpr WallTime kWallStart = WallTime() + std::chrono::seconds(1'800'000'000);
}  // namespace

ManualClock::ManualClock() : start_(kStart), now_(kStart) {}

// Joins without the lock, which a task needs in order to end. It loops because a task being joined
// may itself have called Go.
ManualClock::~ManualClock() {
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (auto& thread : threads) thread.join();
  }
}

TimePoint ManualClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

WallTime ManualClock::WallNow() {
  std::lock_guard lock(mu_);
  return kWallStart + std::chrono::duration_cast<WallTime::duration>(now_ - start_);
}

// Needs mu_ held. A negative delay counts as zero, and seq_ keeps keys distinct, so timers due at
// the same moment fire in the order they were armed.
void ManualClock::Arm(const std::shared_ptr<Entry>& entry, Duration delay) {
  entry->key = {SaturatingAdd(now_, std::max(delay, Duration::zero())), seq_++};
  entry->pending = true;
  timers_[entry->key] = entry;
}

std::unique_ptr<ClockTimer> ManualClock::After(Duration delay, std::function<void()> fn) {
  auto entry = std::make_shared<Entry>();
  entry->fn = std::move(fn);
  std::lock_guard lock(mu_);
  Arm(entry, delay);
  return std::make_unique<ManualTimer>(*this, std::move(entry));
}

bool ManualClock::Sleep(Duration delay, const Context& ctx) {
  bool spend = false;
  {
    std::lock_guard lock(mu_);
    asked_.push_back(delay);
    spend = spend_sleeps_;
  }
  // Tested before the delay, so an ended context gives false even for a sleep of zero; the request
  // is recorded either way.
  if (ctx.Done()) return false;
  if (delay <= Duration::zero()) return true;
  if (spend) {
    std::unique_lock lock(mu_);
    MoveTo(lock, SaturatingAdd(now_, delay), false);
    lock.unlock();
    // The move may have fired the context's own deadline, so it is asked again.
    return !ctx.Done();
  }
  Sleeper sleeper;
  sleeper.task = task_of == this;
  // Listened to before the sleep counts, so a context that ends while the clock moves (at a
  // deadline of its own on this clock) is heard before the clock goes on.
  auto registration = ctx.OnDone([this, &sleeper] {
    std::lock_guard lock(mu_);
    if (sleeper.released) return;
    sleeper.released = sleeper.cancelled = true;
    // The context can end before the sleep is listed; sleeping_ was not raised then and must not
    // be lowered.
    if (sleeper.task && sleeper.listed) --sleeping_;
    cv_.notify_all();
  });
  {
    std::unique_lock lock(mu_);
    if (!sleeper.released) {
      sleeper.deadline = SaturatingAdd(now_, delay);
      sleepers_.push_back(&sleeper);
      sleeper.listed = true;
      if (sleeper.task) ++sleeping_;
      cv_.notify_all();
    }
    cv_.wait(lock, [&] { return sleeper.released; });
    std::erase(sleepers_, &sleeper);
  }
  // The callback refers to `sleeper` and takes mu_, so its registration is dropped with the lock
  // free and before `sleeper` goes.
  registration = Context::Registration();
  return !sleeper.cancelled;
}

void ManualClock::Go(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  // Counted before the thread starts, so WaitQuiet also waits for a task that has not begun to
  // run.
  ++running_;
  threads_.emplace_back([this, fn = std::move(fn)] {
    task_of = this;
    (void)Guarded("clock task", fn);
    std::lock_guard done(mu_);
    --running_;
    cv_.notify_all();
  });
}

void ManualClock::WaitQuiet(std::unique_lock<std::mutex>& lock) {
  cv_.wait(lock, [&] { return sleeping_ == running_; });
}

void ManualClock::Settle() {
  std::unique_lock lock(mu_);
  WaitQuiet(lock);
}

void ManualClock::Advance(Duration d) {
  std::unique_lock lock(mu_);
  // Lets tasks just started reach their first sleep, so that it is measured from the time before
  // the move.
  WaitQuiet(lock);
  MoveTo(lock, now_ + d, true);
}

void ManualClock::SpendSleeps() {
  std::lock_guard lock(mu_);
  spend_sleeps_ = true;
}

std::vector<Duration> ManualClock::SleepsAsked() const {
  std::lock_guard lock(mu_);
  return asked_;
}

void ManualClock::MoveTo(std::unique_lock<std::mutex>& lock, TimePoint target, bool settle) {
  for (;;) {
    std::optional<TimePoint> next;
    if (!timers_.empty()) next = timers_.begin()->first.first;
    for (const Sleeper* s : sleepers_) {
      if (!s->released && (!next || s->deadline < *next)) next = s->deadline;
    }
    if (!next || *next > target) break;
    // Time never goes back, even if another thread moved the clock while a callback ran unlocked.
    now_ = std::max(now_, *next);
    // Looks at the first timer afresh each round, since a callback may arm, stop or reset timers
    // while the lock is free.
    while (!timers_.empty() && timers_.begin()->first.first <= now_) {
      auto entry = timers_.begin()->second.lock();
      timers_.erase(timers_.begin());
      if (!entry) continue;
      entry->pending = false;
      auto fn = entry->fn;
      lock.unlock();
      (void)Guarded("timer callback", fn);
      lock.lock();
    }
    for (Sleeper* s : sleepers_) {
      if (!s->released && s->deadline <= now_) {
        s->released = true;
        // Lowered here and not by the woken thread; otherwise WaitQuiet could take a task that has
        // yet to run for one still asleep.
        if (s->task) --sleeping_;
      }
    }
    cv_.notify_all();
    if (settle) WaitQuiet(lock);
  }
  now_ = std::max(now_, target);
}

size_t ManualClock::PendingTimers() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

// A released sleeper stays listed until its thread runs, so it is left out of the count.
size_t ManualClock::Sleepers() const {
  std::lock_guard lock(mu_);
  return std::count_if(sleepers_.begin(), sleepers_.end(),
                       [](const Sleeper* s) { return !s->released; });
}

}  // namespace tovik
