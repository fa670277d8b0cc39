// The window manager: every native window of the program (the drop window, the popups, the
// toast, the editor and settings windows) over the desktop shell.
//
// Locks: createMu_ is taken before mu_ where both are held; mu_ is held only to read or write
// the fields below it, never across a window operation, an event send or a UI-thread hop (the
// drop window's creation is the one exception; the UI thread takes mu_ only once the drop window
// exists). Timers and animation tasks run on the injected clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/context.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "ipc/events.hpp"
#include "service/interfaces.hpp"
#include "settings/store.hpp"
#include "shell/app.hpp"
#include "wm/close_stack.hpp"
#include "wm/desktop.hpp"

namespace tovik::wm {

inline const Error ErrDropNotCreated = Sentinel("wm: drop window not created");
inline const Error ErrNoPrimaryScreen = Sentinel("wm: no primary screen");
inline const Error ErrUnknownWindow = Sentinel("wm: unknown window");

inline constexpr shell::Size kCollapsedSize{264, 264};
inline constexpr shell::Size kExpandSize{464, 425};
inline constexpr shell::Size kRenameSize{376, 436};

// A size counts as expanded from 464 x 425 on.
bool MeetsExpanded(shell::Size size);

struct Options {
  bool DevTools = false;
  ipc::Emitter* Events = nullptr;  // none: events are dropped
  std::optional<Logger> Log;       // none: the shell's logger
  // For tests; none: the system's clock and desktop helpers.
  std::shared_ptr<Clock> clock;
  std::optional<Desktop> desktop;
};

enum class toastPhase { Progress, Done, Error };
enum class toastLayout { Collapsed, Expanded };
// The toast's size in a layout and phase.
shell::Size toastSizes(toastLayout layout, toastPhase phase);

class Manager : public service::Windows,
                public service::Toast,
                public service::Menus,
                public service::CloudMenus,
                public service::EditorWindows,
                public std::enable_shared_from_this<Manager>,
                private windowOps {
 public:
  // `app` and `settings` must outlive the manager.
  static std::shared_ptr<Manager> New(shell::App& app, settings::Store& settings, Options opts);
  // Ends the animation tasks and waits for them.
  ~Manager() override;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  Result<void> RunOnUI(std::function<void()> fn);
  // The drop window's native handle; 0 while there is none.
  uint64_t ClipboardOwner();

  // The options every window starts from, with its name, page and size.
  shell::WindowOptions baseOptions(std::string_view name, shell::Size size) const;
  // One event to one window; a failure is logged.
  void send(std::string_view window, std::string_view event, std::vector<json::Value> args);

  // The drop window. Each operation from ShowDrop on does nothing before CreateDrop.
  Result<std::shared_ptr<shell::Window>> CreateDrop();
  std::shared_ptr<shell::Window> Drop();
  Result<void> PlaceDrop();
  // Shows and focuses it where it is.
  void ShowDrop();
  // Places it and slides it in.
  void ShowDropAnimated();
  void HideDrop() override;
  void HideDropAnimated(std::chrono::nanoseconds delay) override;
  void ToggleDrop();
  void ExpandDrop() override;
  void CollapseDrop() override;
  void RequestExpandMode() override;
  void SetRenameMode(bool on) override;
  Result<bool> DragOut(const std::string& window, const std::vector<std::string>& paths,
                       std::optional<imaging::Image> image) override;
  // Stores a new anchor and moves the drop window there.
  Result<void> SetWindowPosition(domain::WindowPosition position) override;
  void FocusDrop() override;

  // The toast, hung below the drop window.
  void ShowToast(const std::string& name, const std::string& folder_name,
                 const std::string& folder_path, const std::string& action) override;
  void ToastProgress(int percent) override;
  void ToastDone() override;
  void ToastError(const std::string& message) override;
  void HideToast() override;
  void SetToastExpanded(bool on) override;
  std::string ToastFolder() override;
  // Makes the toast window ahead of use, hidden, so its page has loaded by the first toast.
  void PrimeToast();

  // Popups.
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
  // Every popup menu and the folder-rename popup; not the toast or the quick-action picker.
  void CloseContextWindows();
  void positionPicked();
  // Makes the popups used first ahead of use and primes the toast; gives the focus back to the
  // drop window.
  void StartMenus();

  // The cloud-actions popup.
  void OpenCloudActions(const std::string& window, const clouds::Provider& provider,
                        domain::Offset at,
                        std::function<std::optional<json::Value>()> content) override;
  void CloseCloudActions() override;
  void ScheduleCloseCloudActions() override;
  void CancelCloseCloudActions() override;
  void SetCloudActionsLocked(bool locked) override;
  void CloudsChanged(int connected, json::Value statuses) override;

  // The editor window.
  void SetEditorHooks(std::function<bool()> may_close, std::function<void()> closed);
  bool OpenEditor() override;
  bool EditorOpen() override;
  void CloseEditor() override;
  void MinimizeEditor() override;
  void ToggleMaximizeEditor() override;

  // The settings window.
  void SetSettingsClosedHook(std::function<void()> hook);
  void OpenSettings() override;
  void CloseSettings() override;

  // The options a popup window is made with.
  shell::WindowOptions popupOptions(const std::string& name);
  // Attached to every window the shell makes; runs while mu_ may be held (the drop window's
  // creation), so it must not take it.
  void watchMenu(const std::shared_ptr<shell::Window>& window);
  // The popup of that name, made on first use; null for a name outside the popup table.
  std::shared_ptr<shell::Window> ensure(std::string_view name);
  // Minimum size = maximum size = size, then the bounds.
  void placeMenu(const std::shared_ptr<shell::Window>& window, shell::Point origin,
                 shell::Size size);

 private:
  struct dropState {
    bool expanded = false;
    bool manualChange = false;
    bool renameMode = false;
    TimePoint lastResized;
    std::unique_ptr<ClockTimer> resizeTrailing;
    std::unique_ptr<ClockTimer> saveExpanded;
    std::unique_ptr<ClockTimer> saveCoords;
    std::unique_ptr<ClockTimer> guardTimer;
    bool movedByCode = false;
    std::unique_ptr<ClockTimer> moveGuardTimer;
    uint64_t animation = 0;
  };

  struct toastState {
    std::string folderPath;
    toastPhase phase = toastPhase::Progress;
    toastLayout layout = toastLayout::Collapsed;
    bool popup = false;
    // A toast was shown and has not had its result yet: the result shows it again, also when
    // the page closed it meanwhile.
    bool running = false;
  };

  Manager(shell::App& app, settings::Store& settings, Options opts);

  // Runs `fn` on a task of the clock; the destructor waits for it.
  void go(std::function<void()> fn);
  // Sleeps on a task; false when the manager is ending.
  bool sleep(Duration d);
  // A timer whose function runs only while the manager lives.
  std::unique_ptr<ClockTimer> after(Duration d, std::function<void()> fn);

  // Drop window internals (drop.cpp, drop_motion.cpp).
  void moveDrop(int x, int y);
  uint64_t startDropAnimation();
  bool dropAnimationCurrent(uint64_t g);
  int slideOffset();
  void animateDropTo(std::string_view position);
  void dropMoved();
  void dropResized();
  void guardModeChange();  // mu_ held

  // Toast internals (toast.cpp).
  // Under the drop window at the size of the toast's phase and layout.
  void placeToast();
  void finishToast(toastPhase phase, std::optional<std::string> message);
  void followDrop();

  // The open window of that name, or null.
  std::shared_ptr<shell::Window> window(const std::string& name) const;
  // windowOps, for the popups and the close stack.
  bool exists(const std::string& name) override;
  void focus(const std::string& name) override;
  bool focused(const std::string& name) override;
  void hide(const std::string& name) override;
  bool visible(const std::string& name) override;

  // Popups.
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

  // The editor and settings windows.
  std::pair<std::shared_ptr<shell::Window>, bool> ensureEditor();
  std::optional<shell::Screen> cursorScreen();
  std::shared_ptr<shell::Window> ensureSettings();

  shell::App& app_;
  settings::Store& settings_;
  const Options opts_;
  ipc::Emitter* const events_;
  const Logger log_;
  const std::shared_ptr<Clock> clock_;
  const Desktop desktop_;

  std::mutex createMu_;
  // The popup close coordinator, over the popup operations and the clock.
  const std::shared_ptr<Stack> stack_ = std::make_shared<Stack>(
      static_cast<windowOps&>(*this),
      [this](Duration delay, std::function<void()> fn) { return after(delay, std::move(fn)); });
  std::mutex mu_;
  std::shared_ptr<shell::Window> drop_;
  dropState state_;
  // A pending idle close; its generation tells a timer that fired late from the current one.
  struct idleClose {
    uint64_t generation = 0;
    std::unique_ptr<ClockTimer> timer;
  };
  std::map<std::string, idleClose, std::less<>> idle_;
  uint64_t idleGeneration_ = 0;
  toastState toast_;
  std::string lastShown_;
  std::function<void()> settingsClosed_;
  std::function<bool()> editorMayClose_;
  std::function<void()> editorClosed_;
  // The settings window was shown and has not been closed since, so its closing runs once.
  bool settingsOpen_ = false;
  std::map<std::string, service::MenuRows, std::less<>> menuRows_;

  // Ends with the manager, so sleeping tasks wake and stop.
  const Context life_ = Context::Background().WithCancel();
  std::mutex tasks_mu_;
  std::condition_variable tasks_cv_;
  int tasks_ = 0;
};

}  // namespace tovik::wm
