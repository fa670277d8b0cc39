// The window manager: every native window of the program over the desktop shell, in four parts
// that each own their state and lock: the drop window, the toast, the popups, and the editor and
// settings windows. Timers and animation tasks run on the injected clock.
#pragma once

#include <memory>

#include "settings/store.hpp"
#include "shell/app.hpp"
#include "wm/core.hpp"
#include "wm/drop_window.hpp"
#include "wm/editor_windows.hpp"
#include "wm/popups.hpp"
#include "wm/toast_window.hpp"

namespace tovik::wm {

class Manager {
 public:
  // `app` and `settings` must outlive the manager's Stop: a timer that is running holds the
  // manager, so its last reference may go later, on the timer's thread.
  static std::shared_ptr<Manager> New(shell::App& app, settings::Store& settings, Options opts);
  // Stops as Stop does.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  // Ends the animation tasks and timers: returns once none runs and none can start, so the
  // application may go.
  void Stop();

  DropWindow& drop() { return drop_; }
  ToastWindow& toast() { return toast_; }
  Popups& popups() { return popups_; }
  EditorSettingsWindows& editorSettings() { return editor_settings_; }

  // Makes the popups used first and the toast ahead of use; gives the focus back to the drop
  // window.
  void StartMenus();

 private:
  Manager(shell::App& app, settings::Store& settings, Options opts);

  Core core_;
  Popups popups_;
  ToastWindow toast_;
  DropWindow drop_;
  EditorSettingsWindows editor_settings_;
};

}  // namespace tovik::wm
