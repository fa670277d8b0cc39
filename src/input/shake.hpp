// The shake recogniser: the cursor moved quickly back and forth while a mouse button was held.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace tovik::input {

using Clock = std::chrono::steady_clock;

struct Sensitivity {
  Clock::duration Window;
  int MinDirectionChanges = 0;
  double MinDistance = 0;
};

// The preset of a `ShakeSensitivity` text: "high", "very-high", else "normal".
Sensitivity SensitivityPreset(std::string_view name);

class Shake {
 public:
  Shake() : s_(SensitivityPreset("normal")) {}

  // The recorded points are kept.
  void SetSensitivity(Sensitivity s) { s_ = s; }
  void ButtonDown();
  void ButtonUp();
  // True when this move completes a shake outside the cool-down after the last one.
  bool Move(int x, int y, Clock::time_point t);

 private:
  struct point {
    int x;
    int y;
    Clock::time_point t;
  };
  bool detect() const;

  Sensitivity s_;
  bool dragging_ = false;
  std::vector<point> points_;  // oldest first, all younger than the window
  std::optional<Clock::time_point> last_shake_;
};

}  // namespace tovik::input
