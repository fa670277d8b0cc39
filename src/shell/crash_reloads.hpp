// How often a window's page is reloaded after its web process ended: a page whose process keeps
// ending would otherwise reload without end. Past the limit the window shows an error page.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

namespace tovik::shell {

class CrashReloads {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::minutes kPeriod{1};

  explicit CrashReloads(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  // Whether the page may be reloaded once more now (counting it when so): fewer than kMaxReloads
  // reloads within the last kPeriod. Once refused, every later reload is refused too.
  bool Allow();

 private:
  Clock now_;
  std::deque<std::chrono::steady_clock::time_point> recent_;
  bool refused_ = false;
};

}  // namespace tovik::shell
