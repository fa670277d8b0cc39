// The window manager: every native window of the program (the drop window, the popups, the
// toast, the editor and settings windows) over the desktop shell.
//
// Locks: createMu_ is taken before mu_ where both are held; mu_ is held only to read or write
// the fields below it, never across a window operation, an event send or a UI-thread hop (the
// drop window's creation is the one exception). Timers and animation tasks run on the injected
// clock.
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

#include "base/context.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "ipc/events.hpp"
#include "service/interfaces.hpp"
#include "settings/store.hpp"
#include "shell/app.hpp"
#include "wm/clock.hpp"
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

// The popup close coordinator.
class Stack;

class Manager : public service::Windows,
                public service::Toast,
                public std::enable_shared_from_this<Manager> {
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
  Result<void> SetWindowPosition(domain::WindowPosition position);
  void FocusDrop();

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

  // Popups (built with the popup windows).
  void CloseContextWindows();
  void positionPicked();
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
  void placeToast(shell::Size size);
  void finishToast(toastPhase phase, std::optional<std::string> message);
  void followDrop();

  shell::App& app_;
  settings::Store& settings_;
  const Options opts_;
  ipc::Emitter* const events_;
  const Logger log_;
  const std::shared_ptr<Clock> clock_;
  const Desktop desktop_;

  std::mutex createMu_;
  std::shared_ptr<Stack> stack_;
  std::mutex mu_;
  std::shared_ptr<shell::Window> drop_;
  dropState state_;
  std::map<std::string, std::unique_ptr<ClockTimer>, std::less<>> idle_;
  toastState toast_;
  std::string lastShown_;
  std::function<void()> settingsClosed_;
  std::function<bool()> editorMayClose_;
  std::function<void()> editorClosed_;
  std::map<std::string, service::MenuRows, std::less<>> menuRows_;

  // Ends with the manager, so sleeping tasks wake and stop.
  const Context life_ = Context::Background().WithCancel();
  std::mutex tasks_mu_;
  std::condition_variable tasks_cv_;
  int tasks_ = 0;
};

}  // namespace tovik::wm
