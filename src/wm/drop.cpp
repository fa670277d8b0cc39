// The drop window: creation, placement, showing and hiding, its modes and what it saves.
#include <algorithm>
#include <climits>

#include "wm/drop_window.hpp"
#include "wm/geometry.hpp"
#include "wm/popups.hpp"
#include "wm/toast_window.hpp"

namespace tovik::wm {
namespace {

using std::chrono::milliseconds;

// The throttle passes the first resize on at once and the rest at this spacing. The two save
// delays work differently: each new event restarts them, so only the state after the last one is
// stored.
constexpr auto kResizeThrottle = milliseconds(16);
constexpr auto kSaveExpandedDelay = milliseconds(150);
constexpr auto kSaveCoordsDelay = milliseconds(300);
constexpr auto kModeGuard = milliseconds(100);

json::Value SizeJSON(shell::Size size) {
  return json::Value{{"width", size.width}, {"height", size.height}};
}

shell::Size SizeOf(const shell::Rect& r) { return {r.width, r.height}; }

// A saved coordinate as the geometry works with it; far-off values stay far off without
// overflowing the arithmetic.
int Coordinate(int64_t v) {
  // With a 32-bit int, 9000000000 becomes 536870911: beyond a real screen, yet adding a window
  // size to it still fits in an int.
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN / 4, INT_MAX / 4));
}

}  // namespace

// Both sides must reach the limit, and the limit itself counts: at 464 x 425, a size of 464 x 424
// is still collapsed.
bool MeetsExpanded(shell::Size size) {
  return size.width >= kExpandSize.width && size.height >= kExpandSize.height;
}

DropWindow::DropWindow(Core& core, Popups& popups, ToastWindow& toast)
    : core_(core), popups_(popups), toast_(toast) {}

// Idempotent: a later call returns the window already made. The lock is held throughout, so two
// callers cannot both create one. A failed creation leaves drop_ empty, and a later call tries
// again.
Result<std::shared_ptr<shell::Window>> DropWindow::CreateDrop() {
  std::lock_guard lock(mu_);
  if (drop_) return drop_;
  auto options = core_.baseOptions("drop", kCollapsedSize);
  options.resizable = true;
  options.min_size = kCollapsedSize;
  options.file_drop = true;
  auto made = core_.app().NewWindow(std::move(options));
  if (!made) return Fail(made.error());
  drop_ = *made;
  drop_->On(shell::Event::Moved, core_.whileAlive([this] { dropMoved(); }));
  drop_->On(shell::Event::Resized, core_.whileAlive([this] { dropResized(); }));
  // The window system's close (Alt+F4) only hides it: without it the program would run on with
  // no window, and a second launch could show nothing. The hide runs off the UI thread, after
  // the close was refused.
  drop_->AddClosingHook([this] {
    core_.app().PostEvent(core_.whileAlive([this] { HideDrop(); }));
    return true;
  });
  return drop_;
}

std::shared_ptr<shell::Window> DropWindow::Drop() {
  std::lock_guard lock(mu_);
  return drop_;
}

uint64_t DropWindow::ClipboardOwner() {
  std::lock_guard lock(mu_);
  return drop_ ? drop_->NativeHandle() : 0;
}

// Saved coordinates win over the anchor, and the window keeps its current size unless the work
// area is smaller. On a 1920 x 1040 work area, a 264 x 264 window saved at (5000, -3000) lands at
// (1656, 0). This does not set movedByCode, so placing a visible window can itself lead to a save
// through dropMoved.
Result<void> DropWindow::PlaceDrop() {
  auto drop = Drop();
  if (!drop) return Fail(ErrDropNotCreated);
  auto primary = core_.app().PrimaryScreen();
  if (!primary) return Fail(ErrNoPrimaryScreen);
  const shell::Size size = SizeOf(drop->Bounds());
  const settings::Values values = core_.settings().Get();
  shell::Point at;
  if (values.WindowCoordinates) {
    at = {Coordinate(values.WindowCoordinates->X), Coordinate(values.WindowCoordinates->Y)};
  } else {
    at = TargetPosition(values.WindowPosition.value, primary->work_area, size);
  }
  const shell::Rect rect{at.x, at.y, size.width, size.height};
  auto screen = core_.app().NearestScreen(rect);
  drop->SetBounds(screen ? ClampRect(rect, screen->work_area) : rect);
  return {};
}

void DropWindow::ShowDrop() {
  auto drop = Drop();
  if (!drop) return;
  // A slide or a delayed hide still running must not undo this show.
  startDropAnimation();
  // One UI task, so the window maps without waiting for the UI thread twice.
  auto ran = core_.RunOnUI([&] {
    drop->Show();
    drop->Focus();
  });
  if (!ran) core_.log().Debug("showing drop window", {{"err", ran.error()}});
}

void DropWindow::HideDrop() {
  auto drop = Drop();
  if (!drop) return;
  // A new generation comes first, so a running slide stops at its next check instead of moving the
  // window on.
  startDropAnimation();
  popups_.CloseContextWindows();
  toast_.HideToast();
  drop->Hide();
}

void DropWindow::ToggleDrop() {
  auto drop = Drop();
  if (!drop) return;
  if (drop->Visible()) {
    HideDrop();
  } else {
    ShowDrop();
  }
}

void DropWindow::FocusDrop() {
  if (auto drop = Drop()) drop->Focus();
}

// Clearing the saved coordinates is what makes the anchor count, since PlaceDrop prefers them. The
// popups are told even when the store could not be updated, but the window then stays where it is.
Result<void> DropWindow::SetWindowPosition(domain::WindowPosition position) {
  auto updated = core_.settings().Update([&](settings::Values& v) {
    v.WindowPosition = position;
    v.WindowCoordinates.reset();
  });
  popups_.positionPicked();
  if (!updated) return updated;
  {
    // A user move's save still pending would pin the window to a point on its way.
    std::lock_guard lock(mu_);
    state_.saveCoords.reset();
  }
  animateDropTo(position.value);
  return {};
}

// The toast follows moves by code as well, but only a move outside moveDrop's guard time starts a
// save. Assigning a new timer replaces the pending one, so a drag is stored once, after it ends.
void DropWindow::dropMoved() {
  toast_.followDrop();
  std::lock_guard lock(mu_);
  if (state_.movedByCode) return;
  state_.saveCoords = core_.after(kSaveCoordsDelay, [this] {
    auto drop = Drop();
    if (!drop || !drop->Visible()) return;
    // The place is read when the timer fires, so it is the final one and not that of the event
    // which started the timer.
    const shell::Rect b = drop->Bounds();
    auto saved = core_.settings().Update([&](settings::Values& v) {
      v.WindowCoordinates = domain::Offset{b.x, b.y};
    });
    if (!saved) core_.log().Warn("saving drop window position", {{"err", saved.error()}});
  });
}

// Derives the mode from the size, throttles the page's resize messages and delays the save of the
// expanded size. State changes happen under the lock; what follows from them is sent after it is
// released.
void DropWindow::dropResized() {
  auto drop = Drop();
  if (!drop) return;
  const shell::Size size = SizeOf(drop->Bounds());
  bool mode_changed = false;
  bool expanded = false;
  bool rename = false;
  bool resized_now = false;
  {
    std::lock_guard lock(mu_);
    // While a change by code is guarded, its own resize events must not flip the mode it just set.
    if (!state_.manualChange && MeetsExpanded(size) != state_.expanded) {
      state_.expanded = MeetsExpanded(size);
      mode_changed = true;
    }
    expanded = state_.expanded;
    rename = state_.renameMode;
    const TimePoint now = core_.clock().Now();
    if (now - state_.lastResized >= kResizeThrottle) {
      state_.lastResized = now;
      resized_now = true;
    } else if (!state_.resizeTrailing) {
      // One trailing message covers all resizes inside the interval. With resizes at 0, 5 and 10
      // ms, the first is sent at once and the timer set at 5 ms fires at 21 ms with the size the
      // window has by then, so the page never misses the last one.
      state_.resizeTrailing = core_.after(kResizeThrottle, [this] {
        std::shared_ptr<shell::Window> drop;
        {
          std::lock_guard lock(mu_);
          state_.resizeTrailing.reset();
          state_.lastResized = core_.clock().Now();
          drop = drop_;
        }
        core_.send("drop", "window-resized", {SizeJSON(SizeOf(drop->Bounds()))});
      });
    }
    state_.saveExpanded = core_.after(kSaveExpandedDelay, [this, size] {
      bool expanded = false;
      {
        std::lock_guard lock(mu_);
        // Checked when the timer fires: a window that left expanded mode within the delay stores
        // nothing.
        expanded = state_.expanded;
      }
      if (!expanded) return;
      auto saved = core_.settings().Update([&](settings::Values& v) {
        v.ExpandedWindowSize = domain::Size{size.width, size.height};
      });
      if (!saved) core_.log().Warn("saving expanded size", {{"err", saved.error()}});
    });
  }
  // In rename mode the flag still changes, but the larger minimum size stays and the page is not
  // told.
  if (mode_changed && !rename) {
    drop->SetMinSize(kCollapsedSize);
    core_.send("drop", "mode-changed", {expanded});
  }
  if (resized_now) core_.send("drop", "window-resized", {SizeJSON(size)});
  toast_.followDrop();
}

// The caller must hold mu_. A further change by code replaces the timer, so the guard runs from
// the latest one.
void DropWindow::guardModeChange() {
  state_.manualChange = true;
  state_.guardTimer = core_.after(kModeGuard, [this] {
    std::lock_guard lock(mu_);
    state_.manualChange = false;
  });
}

// Grows only the side that is too short: 500 x 300 becomes 500 x 425. The guard is set before the
// resize so that its events find it, and the page is told even if the mode was already expanded.
void DropWindow::ExpandDrop() {
  auto drop = Drop();
  if (!drop) return;
  const shell::Size size = SizeOf(drop->Bounds());
  {
    std::lock_guard lock(mu_);
    guardModeChange();
    state_.expanded = true;
  }
  drop->SetMinSize(kCollapsedSize);
  if (!MeetsExpanded(size)) {
    drop->SetSize(std::max(size.width, kExpandSize.width),
                  std::max(size.height, kExpandSize.height));
  }
  core_.send("drop", "mode-changed", {true});
}

void DropWindow::CollapseDrop() {
  auto drop = Drop();
  if (!drop) return;
  {
    std::lock_guard lock(mu_);
    guardModeChange();
    state_.expanded = false;
  }
  // The minimum goes down first, or the larger one of rename mode could hold the window above the
  // collapsed size.
  drop->SetMinSize(kCollapsedSize);
  drop->SetSize(kCollapsedSize.width, kCollapsedSize.height);
  core_.send("drop", "mode-changed", {false});
}

// Changes the mode without resizing. No guard is set here, so a later resize can derive the mode
// from the size again.
void DropWindow::RequestExpandMode() {
  auto drop = Drop();
  if (!drop) return;
  bool was = false;
  {
    std::lock_guard lock(mu_);
    was = state_.expanded;
    state_.expanded = true;
  }
  if (was) return;
  drop->SetMinSize(kCollapsedSize);
  core_.send("drop", "mode-changed", {true});
}

// Turning it on raises the minimum and grows a side that is too short. Turning it off only lowers
// the minimum, so the window keeps its size.
void DropWindow::SetRenameMode(bool on) {
  auto drop = Drop();
  if (!drop) return;
  {
    std::lock_guard lock(mu_);
    state_.renameMode = on;
  }
  if (!on) {
    drop->SetMinSize(kCollapsedSize);
    return;
  }
  const shell::Size size = SizeOf(drop->Bounds());
  drop->SetMinSize(kRenameSize);
  if (size.width < kRenameSize.width || size.height < kRenameSize.height) {
    drop->SetSize(std::max(size.width, kRenameSize.width),
                  std::max(size.height, kRenameSize.height));
  }
}

}  // namespace tovik::wm
