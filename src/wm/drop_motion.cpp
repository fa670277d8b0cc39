// The drop window's motion: moves by code (never saved), the slides in and out and the move to a
// new anchor. Each animation has a generation; starting any other makes it stop at its next step.
#include <algorithm>
#include <cmath>

#include "platform/errors.hpp"
#include "wm/drop_window.hpp"
#include "wm/geometry.hpp"
#include "wm/popups.hpp"
#include "wm/toast_window.hpp"

namespace tovik::wm {
namespace {

using std::chrono::milliseconds;

constexpr auto kMoveGuard = milliseconds(150);
constexpr auto kSlideStep = milliseconds(20);
constexpr int kSlideSteps = 10;
constexpr int kSlideDistance = 30;
constexpr auto kAnchorMove = milliseconds(300);
constexpr auto kAnchorFrame = milliseconds(16);

double EaseOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

}  // namespace

void DropWindow::moveDrop(int x, int y) {
  std::shared_ptr<shell::Window> drop;
  {
    std::lock_guard lock(mu_);
    drop = drop_;
    if (!drop) return;
    state_.movedByCode = true;
    state_.moveGuardTimer = core_.after(kMoveGuard, [this] {
      std::lock_guard lock(mu_);
      state_.movedByCode = false;
    });
  }
  Result<void> moved = {};
  auto ran = core_.RunOnUI([&] {
    const shell::Point physical = core_.app().ToPhysical({x, y});
    moved = core_.desktop().MoveWindow(drop->NativeHandle(), physical.x, physical.y);
  });
  if (!ran) moved = Fail(ran.error());
  if (moved) return;
  if (Is(moved.error(), platform::ErrUnsupportedPlatform)) {
    drop->SetPosition(x, y);
    return;
  }
  core_.log().Debug("moving drop window", {{"err", moved.error()}});
}

uint64_t DropWindow::startDropAnimation() {
  std::lock_guard lock(mu_);
  return ++state_.animation;
}

bool DropWindow::dropAnimationCurrent(uint64_t g) {
  std::lock_guard lock(mu_);
  return state_.animation == g;
}

int DropWindow::slideOffset() {
  return core_.settings().Get().WindowPosition.value.starts_with("bottom") ? kSlideDistance
                                                                           : -kSlideDistance;
}

void DropWindow::ShowDropAnimated() {
  auto drop = Drop();
  if (!drop) return;
  const uint64_t g = startDropAnimation();
  const int off = slideOffset();
  shell::Rect b;
  // Placed, moved to the slide's start, shown and focused in one UI task: the window maps at
  // the start without waiting for the UI thread between the steps.
  auto ran = core_.RunOnUI([&] {
    if (auto placed = PlaceDrop(); !placed) {
      core_.log().Warn("placing drop window", {{"err", placed.error()}});
    }
    b = drop->Bounds();
    moveDrop(b.x, b.y + off);
    drop->Show();
    drop->Focus();
  });
  if (!ran) {
    core_.log().Debug("showing drop window", {{"err", ran.error()}});
    return;
  }
  core_.go([this, g, x = b.x, y = b.y, off] {
    for (int i = 1; i <= kSlideSteps; ++i) {
      if (!core_.sleep(kSlideStep) || !dropAnimationCurrent(g)) return;
      const double e = EaseOutCubic(static_cast<double>(i) / kSlideSteps);
      moveDrop(x, y + off - RoundAway(e * off));
    }
  });
}

void DropWindow::HideDropAnimated(std::chrono::nanoseconds delay) {
  auto drop = Drop();
  if (!drop) return;
  popups_.CloseContextWindows();
  const uint64_t g = startDropAnimation();
  core_.go([this, g, drop, delay] {
    if (!core_.sleep(std::chrono::duration_cast<Duration>(delay)) || !dropAnimationCurrent(g))
      return;
    const shell::Rect b = drop->Bounds();
    const int off = slideOffset();
    for (int i = 1; i <= kSlideSteps; ++i) {
      if (!dropAnimationCurrent(g)) return;
      const double p = static_cast<double>(i) / kSlideSteps;
      moveDrop(b.x, b.y + Truncate(p * (p * off)));
      if (!core_.sleep(kSlideStep)) return;
    }
    // A show that came during the last step keeps the window.
    if (!dropAnimationCurrent(g)) return;
    toast_.HideToast();
    drop->Hide();
    moveDrop(b.x, b.y);
  });
}

void DropWindow::animateDropTo(std::string_view position) {
  auto drop = Drop();
  if (!drop) return;
  auto primary = core_.app().PrimaryScreen();
  if (!primary) return;
  const shell::Rect b = drop->Bounds();
  const shell::Point target = TargetPosition(position, primary->work_area, {b.width, b.height});
  const uint64_t g = startDropAnimation();
  core_.go([this, g, drop, target] {
    const shell::Rect from = drop->Bounds();
    const TimePoint start = core_.clock().Now();
    while (dropAnimationCurrent(g)) {
      const double t =
          std::min(std::chrono::duration<double>(core_.clock().Now() - start) / kAnchorMove, 1.0);
      const double e = EaseOutCubic(t);
      const shell::Point at{from.x + RoundAway((target.x - from.x) * e),
                            from.y + RoundAway((target.y - from.y) * e)};
      moveDrop(at.x, at.y);
      // The curve's tail rounds to the target before its time is up: the move ends there, so
      // a user's move right after it is not pulled back.
      if (t >= 1 || at == target || !core_.sleep(kAnchorFrame)) return;
    }
  });
}

}  // namespace tovik::wm
