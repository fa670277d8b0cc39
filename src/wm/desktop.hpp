// The desktop helpers the window manager calls besides the shell; tests put their own in.
#pragma once

#include <cstdint>
#include <functional>

#include "base/result.hpp"
#include "platform/desktop.hpp"

namespace tovik::wm {

struct Desktop {
  std::function<Result<platform::CursorPoint>()> CursorPos = platform::CursorPos;
  std::function<Result<void>(uint64_t window, int x, int y)> MoveWindow = platform::MoveWindow;
  std::function<Result<void>(uint64_t window)> MakePopup = platform::MakePopup;
};

}  // namespace tovik::wm
