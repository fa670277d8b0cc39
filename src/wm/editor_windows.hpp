// The editor and settings windows: ordinary windows made on first use, on the taskbar and not
// kept on top, whose close goes through the application's hooks. mu_ is held only to read or
// write the fields below it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "service/interfaces.hpp"
#include "shell/app.hpp"
#include "wm/core.hpp"

namespace tovik::wm {

class Popups;

class EditorSettingsWindows : public service::EditorWindows {
 public:
  // The settings window's quick-action picker is one of `popups`.
  EditorSettingsWindows(Core& core, Popups& popups);
  EditorSettingsWindows(const EditorSettingsWindows&) = delete;
  EditorSettingsWindows& operator=(const EditorSettingsWindows&) = delete;

  // The editor window.
  void SetEditorHooks(std::function<bool()> may_close, std::function<void()> closed);
  bool OpenEditor() override;
  bool EditorOpen() override;
  void CloseEditor() override;
  void MinimizeEditor() override;
  void ToggleMaximizeEditor() override;

  // The settings window.
  void SetSettingsClosedHook(std::function<void()> hook);
  void OpenSettings();
  void CloseSettings();

 private:
  std::pair<std::shared_ptr<shell::Window>, bool> ensureEditor();
  std::optional<shell::Screen> cursorScreen();
  std::shared_ptr<shell::Window> ensureSettings();

  Core& core_;
  Popups& popups_;
  std::mutex createMu_;
  std::mutex mu_;
  std::function<void()> settingsClosed_;
  std::function<bool()> editorMayClose_;
  std::function<void()> editorClosed_;
  // The settings window was shown and has not been closed since, so its closing runs once.
  bool settingsOpen_ = false;
};

}  // namespace tovik::wm
