/*
 * Keeps a sliding window of cursor positions during a drag and looks for enough left-right
 * reversals over enough distance. ButtonDown starts an empty trail, Move adds to it, drops old
 * points and tests the rest, and ButtonUp discards it.
 */
#include "input/shake.hpp"

#include <cmath>
#include <cstdlib>

namespace tovik::input {

using std::chrono::milliseconds;

Sensitivity SensitivityPreset(std::string_view name) {
  if (name == "high") return {milliseconds(300), 2, 20.0};
  if (name == "very-high") return {milliseconds(400), 2, 15.0};
  return {milliseconds(300), 3, 30.0};
}

void Shake::ButtonDown() {
  dragging_ = true;
  points_.clear();
}

void Shake::ButtonUp() {
  dragging_ = false;
  points_.clear();
}

bool Shake::Move(int x, int y, Clock::time_point t) {
  if (!dragging_) return false;
  points_.push_back({x, y, t});
  std::erase_if(points_, [&](const point& p) { return t - p.t >= s_.Window; });
  // A shake found during the cool-down keeps its points, so a later move can still report it.
  if (detect() && (!last_shake_ || t - *last_shake_ > milliseconds(500))) {
    last_shake_ = t;
    points_.clear();
    return true;
  }
  return false;
}

bool Shake::detect() const {
  if (points_.size() < 3) return false;
  double length = 0;
  int changes = 0;
  int previous = 0;  // no stroke yet
  for (size_t i = 1; i < points_.size(); ++i) {
    int dx = points_[i].x - points_[i - 1].x;
    int dy = points_[i].y - points_[i - 1].y;
    length += std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    // Only mainly horizontal steps of more than 5 count as strokes, though every step adds to the
    // length. Steps of +20, -20, +20 give 2 changes and length 60: enough for "high", not for
    // "normal".
    if (std::abs(dx) > std::abs(dy) && std::abs(dx) > 5) {
      int direction = dx < 0 ? -1 : 1;
      if (previous != 0 && direction != previous) ++changes;
      previous = direction;
    }
  }
  return changes >= s_.MinDirectionChanges && length >= s_.MinDistance;
}

}  // namespace tovik::input
