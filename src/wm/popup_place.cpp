/*
 * Shifts a popup into the work area, one axis at a time, and applies the result to its window.
 */
#include "wm/popup_place.hpp"

namespace tovik::wm {
namespace {

// The start edge is checked last, so it wins when the length does not fit. With area 0 to 1920 and
// margin 8, a length of 200 at 1900 moves to 1712.
int fitAxis(int start, int length, int area_start, int area_length, int margin) {
  if (start + length > area_start + area_length - margin) {
    start = area_start + area_length - margin - length;
  }
  if (start < area_start + margin) start = area_start + margin;
  return start;
}

}  // namespace

shell::Point fitInside(shell::Point origin, shell::Size size, shell::Rect area, int margin) {
  return shell::Point{fitAxis(origin.x, size.width, area.x, area.width, margin),
                      fitAxis(origin.y, size.height, area.y, area.height, margin)};
}

shell::Point clampToScreen(const shell::App& app, shell::Point origin, shell::Size size,
                           int margin) {
  auto screen = app.NearestScreen(shell::Rect{origin.x, origin.y, size.width, size.height});
  if (!screen) return origin;
  return fitInside(origin, size, screen->work_area, margin);
}

void placeMenu(const std::shared_ptr<shell::Window>& window, shell::Point origin,
               shell::Size size) {
  // Both limits change before the bounds, so the new size is not measured against the old limits.
  window->SetMinSize(size);
  window->SetMaxSize(size);
  window->SetBounds(shell::Rect{origin.x, origin.y, size.width, size.height});
}

}  // namespace tovik::wm
