// The popup windows: made on first use in one shared web process, placed at the caller's point
// inside the screen, filled by their data events, and the rarely used ones destroyed after a
// while hidden. When they close is the close stack's business.
//
// Locks: createMu_ is taken before mu_ where both are held; mu_ is held only to read or write
// the fields below it, never across a window operation, an event send or a UI-thread hop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/interfaces.hpp"
#include "shell/app.hpp"
#include "wm/close_stack.hpp"
#include "wm/core.hpp"

namespace tovik::wm {

class DropWindow;
class EditorSettingsWindows;

class Popups : public service::Menus, public service::CloudMenus, private windowOps {
 public:
  // The menus also open the settings window and move the drop window.
  Popups(Core& core, DropWindow& drop, EditorSettingsWindows& windows);
  Popups(const Popups&) = delete;
  Popups& operator=(const Popups&) = delete;

  void OpenOptions(const std::string& window, domain::Offset at, bool show_folders) override;
  void OpenGeneralActions(const std::string& window, domain::Offset at) override;
  void OpenPositionActions(const std::string& window, domain::Offset at) override;
  void CloseOptions() override;
  void CloseGeneralActions() override;
  void ClosePositionActions() override;
  void ScheduleCloseGeneralActions() override;
  void CancelCloseGeneralActions() override;
  void ScheduleClosePositionActions() override;
  void CancelClosePositionActions() override;
  // At a point in screen DIP; the content goes to the page unchanged.
  void OpenFileActions(domain::Offset at, service::MenuRows rows,
                       std::vector<json::Value> content) override;
  void OpenMultiFileActions(domain::Offset at, service::MenuRows rows,
                            std::vector<json::Value> content) override;
  void HideFileActions() override;
  void HideMultiFileActions() override;
  // `content` runs on the caller's thread without a lock; its answer shows only while the open
  // is still current.
  void OpenPdfTools(const std::string& window, domain::Offset at,
                    std::function<std::optional<service::PdfToolsContent>()> content) override;
  void ClosePdfTools() override;
  void ScheduleClosePdfTools() override;
  void CancelClosePdfTools() override;
  void SetPdfToolsLocked(bool locked) override;
  void OpenFolderRename(json::Value folder, domain::Offset at) override;
  void CloseFolderRename() override;
  void SetFolderRenamePicker(bool open) override;
  void OpenQuickActions(json::Value slot, domain::Offset at) override;
  void CloseQuickActions() override;
  void OpenSettings() override;
  void CloseSettings() override;
  void FocusDrop() override;
  Result<void> SetWindowPosition(domain::WindowPosition position) override;

  // The cloud-actions popup.
  void OpenCloudActions(const std::string& window, const clouds::Provider& provider,
                        domain::Offset at,
                        std::function<std::optional<json::Value>()> content) override;
  void CloseCloudActions() override;
  void ScheduleCloseCloudActions() override;
  void CancelCloseCloudActions() override;
  void SetCloudActionsLocked(bool locked) override;
  void CloudsChanged(int connected, json::Value statuses) override;

  // Every popup menu and the folder-rename popup; not the toast or the quick-action picker.
  void CloseContextWindows();
  void positionPicked();
  // Makes the popups used first ahead of use.
  void StartMenus();
  // Attached to every window the shell makes; runs while the drop window's lock may be held
  // (its creation), so it must not take a lock of the drop window.
  void watchMenu(const std::shared_ptr<shell::Window>& window);
  // The popup of that name, made on first use; null for a name outside the popup table.
  std::shared_ptr<shell::Window> ensure(std::string_view name);

  // windowOps, also for the editor and settings windows.
  bool visible(const std::string& name) override;
  void hide(const std::string& name) override;
  // After a window hid or closed: when it took the keyboard focus with it and no popup shows any
  // more, the drop window takes the focus (the settings window after its quick-action picker),
  // so that it never falls to no window.
  void focusAfterClose();

 private:
  // A pending idle close; its generation tells a timer that fired late from the current one.
  struct idleClose {
    uint64_t generation = 0;
    std::unique_ptr<ClockTimer> timer;
  };

  // The options a popup window is made with.
  shell::WindowOptions popupOptions(const std::string& name);
  // windowOps, for the close stack.
  bool exists(const std::string& name) override;
  void focus(const std::string& name) override;
  bool focused(const std::string& name) override;
  void send(std::string_view window, std::string_view event,
            std::vector<json::Value> args) override;

  // ensure with createMu_ held.
  std::shared_ptr<shell::Window> ensureLocked(const std::string& name);
  // ensure, and keeps the idle close from destroying the window that is about to show.
  std::shared_ptr<shell::Window> claimMenu(const std::string& name);
  void markShowing(const std::string& name);
  void showMenu(const std::string& name, shell::Point origin, shell::Size size);
  void resizeInPlace(const std::string& name, shell::Size size);
  std::optional<shell::Point> relativeTo(const std::string& window, domain::Offset offset) const;
  void openOptionsSubmenu(const std::string& window, domain::Offset at, const std::string& name);
  void openFileMenu(const std::string& name, domain::Offset at, service::MenuRows rows,
                    std::string_view event, std::vector<json::Value> content);
  void scheduleIdleClose(const std::string& name);
  void cancelIdleClose(const std::string& name);
  void idleExpired(const std::string& name, uint64_t generation);
  bool hiddenMenuHasFocus();
  void blurred(const std::string& name);
  void activated(const std::string& name);
  void escapePressed(const std::string& name);

  Core& core_;
  DropWindow& drop_;
  EditorSettingsWindows& windows_;
  std::mutex createMu_;
  // The popup close coordinator, over the popup operations and the clock.
  const std::shared_ptr<Stack> stack_;
  std::mutex mu_;
  std::map<std::string, idleClose, std::less<>> idle_;
  uint64_t idleGeneration_ = 0;
  std::string lastShown_;
  std::map<std::string, service::MenuRows, std::less<>> menuRows_;
};

}  // namespace tovik::wm
