// The real program, driven from outside as a person uses it: started on this display with a
// fresh data folder whose hotkey is ctrl+alt+t, its drop window found and watched, the hotkey
// pressed through XTest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "processes.hpp"
#include "x_probe.hpp"

namespace tovik::bench {

class TovikDriver {
 public:
  // Starts the program with `folder`/data as its data folder and waits (up to 60 s) for its drop
  // window, which start-up shows.
  TovikDriver(std::string_view bench, XProbe& probe, const std::string& folder);

  unsigned long Drop() const { return drop_; }
  // Presses ctrl+alt+t; returns the key code of the t.
  int PressHotkey();
  // Hides the drop window with the hotkey when it is shown. A press the program does not act on
  // within 2 s is pressed again, up to ten times in all (the input hook comes up beside the
  // window, so the first presses after start-up may go unseen).
  struct Presses {
    int made = 0;
    int unanswered = 0;
  };
  Presses Hide();
  // Waits for the next event of `kind` on the drop window, dropping other events.
  std::optional<Clock::time_point> WaitFor(WindowEvent::Kind kind, Clock::duration limit);
  // The last lines of the program's standard error.
  std::string Errors() const { return program_.Errors(); }

 private:
  std::string bench_;
  XProbe& probe_;
  Program program_;
  unsigned long drop_ = 0;
};

}  // namespace tovik::bench
