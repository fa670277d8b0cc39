// The drop window: creation, placement, showing and hiding with their slides, its modes, what it
// saves and dragging files out of it.
//
// mu_ is held only to read or write the fields below it, never across a window operation, an
// event send or a UI-thread hop (its creation is the one exception; the UI thread takes mu_ only
// once the window exists).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/interfaces.hpp"
#include "shell/app.hpp"
#include "wm/core.hpp"

namespace tovik::wm {

inline const Error ErrDropNotCreated = Sentinel("wm: drop window not created");
inline const Error ErrNoPrimaryScreen = Sentinel("wm: no primary screen");
inline const Error ErrUnknownWindow = Sentinel("wm: unknown window");

inline constexpr shell::Size kCollapsedSize{264, 264};
inline constexpr shell::Size kExpandSize{464, 425};
inline constexpr shell::Size kRenameSize{376, 436};

// A size counts as expanded from 464 x 425 on.
bool MeetsExpanded(shell::Size size);

class Popups;
class ToastWindow;

class DropWindow : public service::Windows {
 public:
  // The popups close and the toast follows or hides as the drop window does.
  DropWindow(Core& core, Popups& popups, ToastWindow& toast);
  DropWindow(const DropWindow&) = delete;
  DropWindow& operator=(const DropWindow&) = delete;

  // Each operation from ShowDrop on does nothing before CreateDrop.
  Result<std::shared_ptr<shell::Window>> CreateDrop();
  std::shared_ptr<shell::Window> Drop();
  // The drop window's native handle; 0 while there is none.
  uint64_t ClipboardOwner();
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
  Result<service::DragOutcome> DragOut(const std::string& window,
                                       const std::vector<std::string>& paths,
                                       std::optional<imaging::Image> image,
                                       bool offer_move) override;
  // Stores a new anchor and moves the drop window there.
  Result<void> SetWindowPosition(domain::WindowPosition position);
  void FocusDrop();

 private:
  struct state {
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

  // Motion (drop_motion.cpp).
  void moveDrop(int x, int y);
  uint64_t startDropAnimation();
  bool dropAnimationCurrent(uint64_t g);
  int slideOffset();
  void animateDropTo(std::string_view position);

  void dropMoved();
  void dropResized();
  void guardModeChange();  // mu_ held

  Core& core_;
  Popups& popups_;
  ToastWindow& toast_;
  std::mutex mu_;
  std::shared_ptr<shell::Window> drop_;
  state state_;
};

}  // namespace tovik::wm
