// The toast: a small window hung centred below the drop window that shows a long operation's
// progress and result without taking the focus.
#include <algorithm>

#include "platform/errors.hpp"
#include "wm/geometry.hpp"
#include "wm/manager.hpp"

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
  if (layout == toastLayout::Expanded) return {216, 112};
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

void Manager::placeToast() {
  auto toast = app_.FindWindow(kToast);
  auto drop = Drop();
  if (!toast || !drop) return;
  // On the UI thread, one placement at a time, each with the drop window's bounds and the
  // toast's size as they are then: a placement that started earlier never lands last with an
  // older place or size.
  auto ran = RunOnUI([&] {
    bool made_popup = false;
    shell::Size size;
    {
      std::lock_guard lock(mu_);
      made_popup = toast_.popup;
      toast_.popup = true;
      size = toastSizes(toast_.layout, toast_.phase);
    }
    if (!made_popup) {
      auto popup = desktop_.MakePopup(toast->NativeHandle());
      if (!popup && !Is(popup.error(), platform::ErrUnsupportedPlatform)) {
        log_.Warn("making the toast a popup window", {{"err", popup.error()}});
      }
    }
    const shell::Rect d = drop->Bounds();
    std::optional<shell::Rect> area;
    if (auto screen = app_.NearestScreen(d)) area = screen->work_area;
    const shell::Rect r = toastBounds(d, size, area);
    placeMenu(toast, {r.x, r.y}, size);
  });
  if (!ran) log_.Debug("placing toast", {{"err", ran.error()}});
}

void Manager::PrimeToast() { ensure(kToast); }

void Manager::ShowToast(const std::string& name, const std::string& folder_name,
                        const std::string& folder_path, const std::string& action) {
  if (!Drop()) return;
  auto toast = ensure(kToast);
  if (!toast) return;
  {
    std::lock_guard lock(mu_);
    toast_.folderPath = folder_path;
    toast_.phase = toastPhase::Progress;
    toast_.layout = toastLayout::Collapsed;
    toast_.running = true;
  }
  placeToast();
  send(kToast, "update-toast-state",
       {json::Value{{"state", "progress"},
                    {"progress", 0},
                    {"fileName", name},
                    {"folderName", folder_name},
                    {"actionLabel", action.empty() ? "Moving" : action}}});
  toast->Show();
}

void Manager::ToastProgress(int percent) {
  if (!app_.FindWindow(kToast)) return;
  {
    std::lock_guard lock(mu_);
    // A late report must not turn a result back into progress.
    if (toast_.phase != toastPhase::Progress) return;
  }
  send(kToast, "update-toast-state", {json::Value{{"state", "progress"}, {"progress", percent}}});
}

void Manager::ToastDone() { finishToast(toastPhase::Done, std::nullopt); }

void Manager::ToastError(const std::string& message) { finishToast(toastPhase::Error, message); }

void Manager::finishToast(toastPhase phase, std::optional<std::string> message) {
  auto toast = app_.FindWindow(kToast);
  if (!toast) return;
  bool running = false;
  {
    std::lock_guard lock(mu_);
    toast_.phase = phase;
    running = toast_.running;
    toast_.running = false;
  }
  placeToast();
  json::Value state{{"state", PhaseName(phase)}};
  if (message) state["errorMessage"] = *message;
  send(kToast, "update-toast-state", {state});
  // The page closes a toast after a while; a job that outlasted that still shows its result.
  auto drop = Drop();
  if (running && drop && drop->Visible()) toast->Show();
}

void Manager::HideToast() {
  auto toast = app_.FindWindow(kToast);
  if (!toast) return;
  {
    std::lock_guard lock(mu_);
    toast_.phase = toastPhase::Progress;
    toast_.layout = toastLayout::Collapsed;
  }
  toast->Hide();
  send(kToast, "update-toast-state",
       {json::Value{{"state", "progress"},
                    {"progress", 0},
                    {"fileName", ""},
                    {"folderName", ""},
                    {"actionLabel", "Moving"}}});
}

void Manager::SetToastExpanded(bool on) {
  if (!app_.FindWindow(kToast)) return;
  {
    std::lock_guard lock(mu_);
    toast_.layout = on ? toastLayout::Expanded : toastLayout::Collapsed;
  }
  placeToast();
}

std::string Manager::ToastFolder() {
  std::lock_guard lock(mu_);
  return toast_.folderPath;
}

void Manager::followDrop() {
  auto toast = app_.FindWindow(kToast);
  if (!toast || !toast->Visible()) return;
  placeToast();
}

}  // namespace tovik::wm
