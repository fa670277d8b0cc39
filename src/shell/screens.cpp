/*
 * Picks one screen from a list for a rectangle in DIPs or a point in physical pixels. Both lookups
 * hand a cost function to one shared minimum search, which returns a copy of the cheapest screen,
 * or nothing for an empty list. The cost is either the shared area, negated, or the squared
 * distance.
 */
#include "shell/screens.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tovik::shell {
namespace {

// Edges are summed in 64 bits, and both sides are tested because two negative ones would multiply
// to a positive area.
int64_t Overlap(const Rect& a, const Rect& b) {
  int64_t w = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width) -
              std::max<int64_t>(a.x, b.x);
  int64_t h = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height) -
              std::max<int64_t>(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the closest points of two rectangles (0 when they touch).
int64_t Gap(const Rect& a, const Rect& b) {
  // For {1000, 0, 1000, 800} and {2600, 900, 10, 10}, dx is 600 and dy is 100, which gives 370000.
  int64_t dx = std::max<int64_t>(
      {0, int64_t{b.x} - (int64_t{a.x} + a.width), int64_t{a.x} - (int64_t{b.x} + b.width)});
  int64_t dy = std::max<int64_t>(
      {0, int64_t{b.y} - (int64_t{a.y} + a.height), int64_t{a.y} - (int64_t{b.y} + b.height)});
  return dx * dx + dy * dy;
}

template <typename Key>
std::optional<Screen> Best(const std::vector<Screen>& screens, Key key) {
  const Screen* best = nullptr;
  auto best_key = std::numeric_limits<int64_t>::max();
  for (const Screen& s : screens) {
    auto k = key(s);
    // The strict comparison keeps the earlier screen on a tie.
    if (best == nullptr || k < best_key) {
      best = &s;
      best_key = k;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace

Rect ToPhysical(const Rect& dip, int scale) {
  return Rect{dip.x * scale, dip.y * scale, dip.width * scale, dip.height * scale};
}

std::optional<Screen> NearestScreen(const std::vector<Screen>& screens, Rect dip) {
  // A rectangle without area still has a place: treat it as one pixel.
  dip.width = std::max(dip.width, 1);
  dip.height = std::max(dip.height, 1);
  bool any_overlap = std::any_of(screens.begin(), screens.end(),
                                 [&](const Screen& s) { return Overlap(s.bounds, dip) > 0; });
  if (any_overlap) return Best(screens, [&](const Screen& s) { return -Overlap(s.bounds, dip); });
  return Best(screens, [&](const Screen& s) { return Gap(s.bounds, dip); });
}

std::optional<Screen> NearestScreenToPhysical(const std::vector<Screen>& screens, Point physical) {
  Rect point{physical.x, physical.y, 1, 1};
  return Best(screens, [&](const Screen& s) { return Gap(ToPhysical(s.bounds, s.scale), point); });
}

}  // namespace tovik::shell
