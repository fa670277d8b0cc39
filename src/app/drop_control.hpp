// What the gestures and the tray need of the window manager: the drop window and its moves.
#pragma once

#include <memory>

#include "shell/window.hpp"

namespace tovik::app {

class DropControl {
 public:
  virtual ~DropControl() = default;
  // The drop window; null before it is made.
  virtual std::shared_ptr<shell::Window> Drop() = 0;
  // Places the drop window and slides it in.
  virtual void ShowDropAnimated() = 0;
  // Closes the popups and the toast, then hides the drop window without animation.
  virtual void HideDrop() = 0;
  // Shows and focuses the drop window where it is, without animation.
  virtual void ShowDrop() = 0;
  // HideDrop when the drop window is visible, else ShowDrop.
  virtual void ToggleDrop() = 0;
};

}  // namespace tovik::app
