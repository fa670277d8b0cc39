/*
 * Wraps the tray's click and menu actions so that the shell's callback only submits a task, and
 * the action itself may block on a question. Callbacks and Stop meet at stopped_, guarded by mu_:
 * Stop sets it, then drains the pool. The callbacks hold the tray's address, so newTray builds the
 * object before it registers them.
 */
#include "app/tray.hpp"

#include "app/desktop_adapters.hpp"
#include "service/questions.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"

namespace tovik::app {

tray::tray(TrayDeps deps) : d_(std::move(deps)) {}

tray::~tray() { Stop(); }

void tray::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  // Waits with mu_ released, so that a click arriving meanwhile can take the lock, see stopped_
  // and return instead of blocking its thread.
  tasks_.WaitIdle();
}

std::function<void()> tray::onTask(std::function<void()> action) {
  return [this, action = std::move(action)] {
    // The check and the submit share one lock, so no task can slip in after Stop has set the flag
    // and begun to wait.
    std::lock_guard lock(mu_);
    if (!stopped_) tasks_.Submit(action);
  };
}

shell::TrayOptions tray::Options() {
  return shell::TrayOptions{
      .icon = d_.Config->Icon,
      .tooltip = "Tovik",
      .on_click = onTask([this] { d_.Windows->ToggleDrop(); }),
      .menu =
          {
              {"Show App", onTask([this] { d_.Windows->ShowDrop(); })},
              {"Relaunch", onTask([this] { relaunch(); })},
              {"Clear", onTask([this] { confirmClear(); })},
              {"Reset", onTask([this] { confirmReset(); })},
              {"Quit", onTask([this] { d_.App->Quit(); })},
          },
  };
}

void tray::relaunch() {
  if (auto r = d_.Relaunch->Relaunch(); !r) {
    d_.Config->Log.Error("relaunching", {Attr("err", r.error())});
  }
}

void tray::confirmClear() {
  const service::Confirmation question = service::ClearAllQuestion();
  auto answer = d_.App->ShowMessage(Question(question.Message, question.Detail, question.OK));
  // 0 is the first button, the one that agrees; a missing answer counts as a refusal.
  if (!answer || *answer != 0) return;
  if (auto r = d_.Store->ClearAll(d_.Root); !r) {
    d_.Config->Log.Error("clearing storage", {Attr("err", r.error())});
  }
  // Also after a partial clear: the page shows what is left.
  if (d_.Cleared) d_.Cleared();
}

void tray::confirmReset() {
  auto answer = d_.App->ShowMessage(
      Question("Reset all settings to defaults?",
               "The window position, hotkeys and appearance will be reset and the app will "
               "restart. Your stored files stay.",
               "Reset"));
  if (!answer || *answer != 0) return;
  if (auto r = d_.Settings->Reset(); !r) {
    d_.Config->Log.Error("resetting settings", {Attr("err", r.error())});
    return;
  }
  if (auto r = d_.Relaunch->Relaunch(); !r) {
    d_.Config->Log.Error("relaunching after reset", {Attr("err", r.error())});
  }
}

Result<std::unique_ptr<tray>> newTray(TrayDeps deps) {
  // Read first, as deps is moved from on the next line.
  shell::App* app = deps.App;
  auto made = std::make_unique<tray>(std::move(deps));
  if (auto shown = app->SetTray(made->Options()); !shown) return Fail(shown.error());
  return made;
}

}  // namespace tovik::app
