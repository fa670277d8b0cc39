/*
 * Turns rectangles, sizes and anchor names into window positions, with no state and no window
 * calls. Anchors are centred with RoundHalf and the toast with RoundAway, which differ on negative
 * halves: -1 halved gives 0 with the first and -1 with the second.
 */
#include "wm/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace tovik::wm {

// Integer division drops the fraction, so only d >= 0 needs the added 1: 735 gives 736 / 2 = 368,
// and -3 gives -(3 / 2) = -1.
int RoundHalf(int d) { return d >= 0 ? (d + 1) / 2 : -((-d) / 2); }

int RoundAway(double v) { return static_cast<int>(std::round(v)); }

int Truncate(double v) { return static_cast<int>(std::trunc(v)); }

shell::Point TargetPosition(std::string_view position, shell::Rect area, shell::Size size) {
  const int left = area.x + kAnchorMargin;
  const int right = area.x + area.width - size.width - kAnchorMargin;
  const int centre_x = area.x + RoundHalf(area.width - size.width);
  const int top = area.y + kAnchorMargin;
  const int bottom = area.y + area.height - size.height - kAnchorMargin;
  const int centre_y = area.y + RoundHalf(area.height - size.height);
  struct Anchor {
    std::string_view name;
    shell::Point at;
  };
  const Anchor anchors[] = {
      {"top-left", {left, top}},
      {"top-right", {right, top}},
      {"center-left", {left, centre_y}},
      {"center-center", {centre_x, centre_y}},
      {"center-right", {right, centre_y}},
      {"bottom-left", {left, bottom}},
      {"bottom-center", {centre_x, bottom}},
      {"bottom-right", {right, bottom}},
  };
  for (const auto& anchor : anchors) {
    if (anchor.name == position) return anchor.at;
  }
  // Serves "top-center" too, which has no row in the table.
  return {centre_x, top};
}

shell::Rect ClampRect(shell::Rect rect, shell::Rect area) {
  shell::Rect out = rect;
  out.width = std::min(rect.width, area.width);
  out.height = std::min(rect.height, area.height);
  // The size is already cut to the area, so after this shift the left edge cannot fall outside it.
  // A 264 wide window at x 5000 in a 1920 wide area lands at 1920 - 264 = 1656.
  if (out.x + out.width > area.x + area.width) out.x = area.x + area.width - out.width;
  if (out.x < area.x) out.x = area.x;
  if (out.y + out.height > area.y + area.height) out.y = area.y + area.height - out.height;
  if (out.y < area.y) out.y = area.y;
  return out;
}

shell::Rect toastBounds(shell::Rect drop, shell::Size size, std::optional<shell::Rect> area) {
  constexpr int kGap = 8;
  shell::Rect r{drop.x + RoundAway((drop.width - size.width) * 0.5), drop.y + drop.height + kGap,
                size.width, size.height};
  if (!area) return r;
  if (r.y + r.height > area->y + area->height) r.y = drop.y - kGap - size.height;
  // The left edge is applied last, so a toast wider than the area starts at that edge.
  r.x = std::max(std::min(r.x, area->x + area->width - size.width), area->x);
  return r;
}

}  // namespace tovik::wm
