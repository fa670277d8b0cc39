// How often a window's page is reloaded after its web process ended: a page whose process keeps
// ending would otherwise reload without end. Past the limit the window shows an error page.
#pragma once

#include <chrono>
#include <deque>
#include <memory>

#include "base/clock.hpp"

namespace tovik::shell {

class CrashReloads {
 public:
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::minutes kPeriod{1};

  explicit CrashReloads(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

  // Whether the page may be reloaded once more now (counting it when so): fewer than kMaxReloads
  // reloads within the last kPeriod. Once refused, every later reload is refused too.
  bool Allow();

 private:
  std::shared_ptr<Clock> clock_;
  std::deque<TimePoint> recent_;
  bool refused_ = false;
};

}  // namespace tovik::shell
