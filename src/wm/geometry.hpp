// Placement arithmetic of the window manager, in DIP.
#pragma once

#include <optional>
#include <string_view>

#include "shell/types.hpp"

namespace tovik::wm {

// Gap between the drop window and the work area's edges at its anchor.
inline constexpr int kAnchorMargin = 20;

// Half of d, rounded toward +infinity.
int RoundHalf(int d);
// Nearest integer, halves away from zero.
int RoundAway(double v);
// Toward zero.
int Truncate(double v);

// Where a window of `size` sits at the anchor `position` inside `area`; an unknown anchor is the
// top centre.
shell::Point TargetPosition(std::string_view position, shell::Rect area, shell::Size size);

// The rectangle moved (and shrunk where it is larger) into the area.
shell::Rect ClampRect(shell::Rect rect, shell::Rect area);

// The toast centred 8 DIP below the drop window; above it where below would leave the work
// area, and moved sideways into it.
shell::Rect toastBounds(shell::Rect drop, shell::Size size, std::optional<shell::Rect> area);

}  // namespace tovik::wm
