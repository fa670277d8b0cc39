// What is in front, from the window manager's EWMH properties: whether the active window is
// full screen (any full-screen window counts on X11), and the name of its program.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "input/game_detector.hpp"
#include "platform/ewmh.hpp"

namespace tovik::platform {

// Asked on every change of what is in front (every few seconds while changes are not watched): it
// keeps its X connection and atoms (made anew only after the connection broke) and reads a
// window's program once, so asking does not wake the X server and /proc more than it must.
class FullscreenQuery {
 public:
  FullscreenQuery();
  ~FullscreenQuery();
  FullscreenQuery(const FullscreenQuery&) = delete;
  FullscreenQuery& operator=(const FullscreenQuery&) = delete;

  // An error when no window manager reports the active window; no active window is no error.
  Result<input::Foreground> operator()();

 private:
  std::mutex mu_;
  std::unique_ptr<EwmhConnection> conn_;
  // The program of the window last asked about, by window and process.
  uint32_t last_window_ = 0;
  uint32_t last_pid_ = 0;
  std::string last_program_;
};

// The program's name from its executable path and command line: the last path element with an
// ".exe" extension (any letter case) cut; for a Windows program run by Wine or Proton, the
// Windows program named on the command line.
std::string ProgramName(std::string_view exe, const std::vector<std::string>& args);

}  // namespace tovik::platform
