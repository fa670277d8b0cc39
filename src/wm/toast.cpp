// The toast: a small window hung centred below the drop window that shows a long operation's
// progress and result without taking the focus.
#include <algorithm>

#include "platform/errors.hpp"
#include "wm/drop_window.hpp"
#include "wm/geometry.hpp"
#include "wm/popup_place.hpp"
#include "wm/popups.hpp"
#include "wm/toast_window.hpp"

namespace tovik::wm {
namespace {

constexpr std::string_view kToast = "toast";

std::string_view PhaseName(toastPhase phase) {
  switch (phase) {
    case toastPhase::Done:
      return "done";
    case toastPhase::Error:
      return "error";
    case toastPhase::Progress:
      break;
  }
  return "progress";
}

}  // namespace

shell::Size toastSizes(toastLayout layout, toastPhase phase) {
  // An error's card is larger, so that its sentence is read whole.
  if (layout == toastLayout::Expanded) {
    return phase == toastPhase::Error ? shell::Size{280, 152} : shell::Size{216, 112};
  }
  switch (phase) {
    case toastPhase::Done:
      return {73, 28};
    case toastPhase::Error:
      return {70, 28};
    case toastPhase::Progress:
      break;
  }
  return {168, 28};
}

ToastWindow::ToastWindow(Core& core, Popups& popups, DropWindow& drop)
    : core_(core), popups_(popups), drop_(drop) {}

void ToastWindow::placeToast() {
  auto toast = core_.app().FindWindow(kToast);
  auto drop = drop_.Drop();
  if (!toast || !drop) return;
  // On the UI thread, one placement at a time, each with the drop window's bounds and the
  // toast's size as they are then: a placement that started earlier never lands last with an
  // older place or size.
  auto ran = core_.RunOnUI([&] {
    bool made_popup = false;
    shell::Size size;
    {
      std::lock_guard lock(mu_);
      made_popup = state_.popup;
      state_.popup = true;
      size = toastSizes(state_.layout, state_.phase);
    }
    if (!made_popup) {
      auto popup = core_.desktop().MakePopup(toast->NativeHandle());
      if (!popup && !Is(popup.error(), platform::ErrUnsupportedPlatform)) {
        core_.log().Warn("making the toast a popup window", {{"err", popup.error()}});
      }
    }
    const shell::Rect d = drop->Bounds();
    std::optional<shell::Rect> area;
    if (auto screen = core_.app().NearestScreen(d)) area = screen->work_area;
    const shell::Rect r = toastBounds(d, size, area);
    placeMenu(toast, {r.x, r.y}, size);
  });
  if (!ran) core_.log().Debug("placing toast", {{"err", ran.error()}});
}

void ToastWindow::PrimeToast() { popups_.ensure(kToast); }

void ToastWindow::ShowToast(const std::string& name, const std::string& folder_name,
                            const std::string& folder_path, const std::string& action) {
  if (!drop_.Drop()) return;
  auto toast = popups_.ensure(kToast);
  if (!toast) return;
  {
    std::lock_guard lock(mu_);
    state_.folderPath = folder_path;
    state_.phase = toastPhase::Progress;
    state_.layout = toastLayout::Collapsed;
  }
  placeToast();
  core_.send(kToast, "update-toast-state",
             {json::Value{{"state", "progress"},
                          {"progress", 0},
                          {"fileName", name},
                          {"folderName", folder_name},
                          {"actionLabel", action.empty() ? "Moving" : action}}});
  toast->Show();
}

void ToastWindow::ToastProgress(int percent) {
  if (!core_.app().FindWindow(kToast)) return;
  {
    std::lock_guard lock(mu_);
    // A late report must not turn a result back into progress.
    if (state_.phase != toastPhase::Progress) return;
  }
  core_.send(kToast, "update-toast-state",
             {json::Value{{"state", "progress"}, {"progress", percent}}});
}

void ToastWindow::ToastDone() { finishToast(toastPhase::Done, std::nullopt); }

void ToastWindow::ToastError(const std::string& message) {
  finishToast(toastPhase::Error, message);
}

void ToastWindow::finishToast(toastPhase phase, std::optional<std::string> message) {
  if (!core_.app().FindWindow(kToast)) return;
  {
    std::lock_guard lock(mu_);
    state_.phase = phase;
  }
  placeToast();
  json::Value state{{"state", PhaseName(phase)}};
  if (message) state["errorMessage"] = *message;
  // The window is left as it is: a toast closed while its job ran stays closed for this job.
  core_.send(kToast, "update-toast-state", {state});
}

void ToastWindow::HideToast() {
  auto toast = core_.app().FindWindow(kToast);
  if (!toast) return;
  {
    std::lock_guard lock(mu_);
    state_.phase = toastPhase::Progress;
    state_.layout = toastLayout::Collapsed;
  }
  toast->Hide();
  core_.send(kToast, "update-toast-state",
             {json::Value{{"state", "progress"},
                          {"progress", 0},
                          {"fileName", ""},
                          {"folderName", ""},
                          {"actionLabel", "Moving"}}});
}

void ToastWindow::SetToastExpanded(bool on) {
  if (!core_.app().FindWindow(kToast)) return;
  {
    std::lock_guard lock(mu_);
    state_.layout = on ? toastLayout::Expanded : toastLayout::Collapsed;
  }
  placeToast();
}

std::string ToastWindow::ToastFolder() {
  std::lock_guard lock(mu_);
  return state_.folderPath;
}

void ToastWindow::followDrop() {
  auto toast = core_.app().FindWindow(kToast);
  if (!toast || !toast->Visible()) return;
  placeToast();
}

}  // namespace tovik::wm
