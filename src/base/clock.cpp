#include "base/clock.hpp"

#include <thread>

#include "base/guard.hpp"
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
  std::unique_ptr<ClockTimer> After(Duration delay, std::function<void()> fn) override {
    return std::make_unique<SystemTimer>(delay, std::move(fn));
  }
  bool Sleep(Duration delay, const Context& ctx) override { return !ctx.WaitFor(delay); }
  void Go(std::function<void()> fn) override {
    std::thread([fn = std::move(fn)] { (void)Guarded("clock task", fn); }).detach();
  }
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const auto clock = std::make_shared<System>();
  return clock;
}

}  // namespace tovik
