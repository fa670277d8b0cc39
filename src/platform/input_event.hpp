// One global input event as the gesture loop receives it: keys as Windows virtual-key codes,
// positions in physical screen pixels.
#pragma once

#include <chrono>
#include <cstdint>

namespace tovik::platform {

enum InputKind : int {
  InputKeyDown = 0,
  InputKeyUp = 1,
  InputMouseMove = 2,
  InputButtonDown = 3,
  InputButtonUp = 4,
};

struct InputEvent {
  InputKind Kind = InputKeyDown;
  uint32_t VK = 0;  // key events only
  int X = 0;        // mouse events only
  int Y = 0;
  std::chrono::steady_clock::time_point At;  // when the hook read it
};

}  // namespace tovik::platform
