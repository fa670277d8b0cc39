// What is in front, from the window manager's EWMH properties: whether the active window is
// full screen (any full-screen window counts on X11), and the name of its program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "input/game_detector.hpp"

namespace tovik::platform {

// An error when no window manager reports the active window; no active window is no error.
Result<input::Foreground> QueryFullscreen();

// The program's name from its executable path and command line: the last path element with an
// ".exe" extension (any letter case) cut; for a Windows program run by Wine or Proton, the
// Windows program named on the command line.
std::string ProgramName(std::string_view exe, const std::vector<std::string>& args);

}  // namespace tovik::platform
