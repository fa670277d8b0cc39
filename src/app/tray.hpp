// The tray icon and its menu, and the whole-program actions behind them: show, relaunch, clear
// the shelf, reset the settings, quit. Each action runs on a task of its own, so a confirmation
// or a long clear never holds up the shell's event thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "app/config.hpp"
#include "app/drop_control.hpp"
#include "app/relaunch.hpp"
#include "base/context.hpp"
#include "base/worker_pool.hpp"
#include "shell/app.hpp"

namespace tovik::settings {
class Store;
}
namespace tovik::storage {
class Store;
}

namespace tovik::app {

struct TrayDeps {
  Context Root;  // ends at quit; a running Clear stops with it
  shell::App* App = nullptr;
  DropControl* Windows = nullptr;
  settings::Store* Settings = nullptr;
  storage::Store* Store = nullptr;
  Relauncher* Relaunch = nullptr;
  // Tells the drop page that the shelf was emptied.
  std::function<void()> Cleared;
  const app::Config* Config = nullptr;
};

class tray {
 public:
  explicit tray(TrayDeps deps);
  ~tray();
  tray(const tray&) = delete;
  tray& operator=(const tray&) = delete;

  // The shell's tray options: the icon, the tooltip, the click and the menu.
  shell::TrayOptions Options();

  // Takes no more actions and waits for the running ones (a confirmation still open ends with
  // the quit). Before the application goes.
  void Stop();
  // Waits until no action runs or waits.
  void WaitIdle() { tasks_.WaitIdle(); }

  // The actions, on the calling thread.
  void relaunch();
  void confirmClear();
  void confirmReset();

 private:
  std::function<void()> onTask(std::function<void()> action);

  const TrayDeps d_;
  std::mutex mu_;
  bool stopped_ = false;
  WorkerPool tasks_;
};

// Shows the tray icon; the tray must outlive the application's main loop.
Result<std::unique_ptr<tray>> newTray(TrayDeps deps);

}  // namespace tovik::app
