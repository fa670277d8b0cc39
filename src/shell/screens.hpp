// Choosing a screen for a rectangle or a point, as window placement needs it.
#pragma once

#include <optional>
#include <vector>

#include "shell/types.hpp"

namespace tovik::shell {

// The screen sharing the largest area with `dip`, else the one closest to it.
std::optional<Screen> NearestScreen(const std::vector<Screen>& screens, Rect dip);
// The screen holding the physical point, else the one closest to it.
std::optional<Screen> NearestScreenToPhysical(const std::vector<Screen>& screens, Point physical);
Rect ToPhysical(const Rect& dip, int scale);

}  // namespace tovik::shell
