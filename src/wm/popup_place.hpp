// Where a popup goes: the caller's point, moved so that the popup stays inside the work area.
#pragma once

#include <memory>

#include "shell/app.hpp"
#include "shell/types.hpp"

namespace tovik::wm {

// Keeps `margin` from the area's edges where the popup fits; a popup larger than the area starts
// at its left or top edge plus the margin. The size never changes.
shell::Point fitInside(shell::Point origin, shell::Size size, shell::Rect area, int margin);
// fitInside the work area of the screen nearest to the popup; without a screen, the origin stays.
shell::Point clampToScreen(const shell::App& app, shell::Point origin, shell::Size size,
                           int margin);
// Minimum size = maximum size = size, then the bounds.
void placeMenu(const std::shared_ptr<shell::Window>& window, shell::Point origin, shell::Size size);

}  // namespace tovik::wm
