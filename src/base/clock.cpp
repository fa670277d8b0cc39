/*
 * Implements the real-time Clock on the standard clocks, with a Timer for each delayed call and a
 * detached thread for each task. Sleep waits on a condition variable that the end of the context
 * signals.
 */
#include "base/clock.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/context.hpp"
#include "base/guard.hpp"
#include "base/numbers.hpp"
#include "base/timer.hpp"

namespace tovik {
namespace {

class SystemTimer : public ClockTimer {
 public:
  SystemTimer(Duration delay, std::function<void()> fn) : timer_(delay, std::move(fn)) {}
  bool Stop() override { return timer_.Stop(); }
  bool Reset(Duration delay) override { return timer_.Reset(delay); }

 private:
  Timer timer_;
};

class System : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  WallTime WallNow() override { return std::chrono::system_clock::now(); }
  std::unique_ptr<ClockTimer> After(Duration delay, std::function<void()> fn) override {
    return std::make_unique<SystemTimer>(delay, std::move(fn));
  }
  bool Sleep(Duration delay, const Context& ctx) override {
    if (ctx.Done()) return false;
    std::mutex mu;
    std::condition_variable woken;
    bool ended = false;
    auto registration = ctx.OnDone([&] {
      std::lock_guard lock(mu);
      ended = true;
      woken.notify_all();
    });
    // Locked only after OnDone, which runs the callback on this thread if the context has ended
    // meanwhile. Being declared last, the lock is also released before the registration's
    // destructor waits for a running callback that needs this mutex.
    std::unique_lock lock(mu);
    // wait_until gives the predicate's last value, so a full sleep yields false and is negated to
    // true.
    return !woken.wait_until(lock, SaturatingAdd(Now(), delay), [&] { return ended; });
  }
  void Go(std::function<void()> fn) override {
    std::thread([fn = std::move(fn)] { (void)Guarded("clock task", fn); }).detach();
  }
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const auto clock = std::make_shared<System>();
  return clock;
}

int64_t UnixMillis(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace tovik
