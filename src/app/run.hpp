// The start-up: every long-lived component made once, in order, their hooks joined, the drop
// window shown, and the shell's main loop run on this thread until the application quits.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/config.hpp"
#include "app/gestures.hpp"
#include "app/updater.hpp"
#include "base/result.hpp"
#include "input/game_detector.hpp"
#include "service/drops.hpp"
#include "shell/app.hpp"
#include "storage/watcher.hpp"
#include "wm/desktop.hpp"

namespace tovik::app {

using AppFactory = std::function<Result<std::unique_ptr<shell::App>>(shell::AppOptions)>;

// What the start-up runs on: the desktop shell, the global input, the foreground query and its
// watch, the storage watcher's timing and the updater's build values. Tests give the in-memory
// shell and input of their own.
struct Environment {
  AppFactory make_app;
  StartInput start_input;
  input::QueryFunc query_fullscreen;
  StartWatch watch_foreground;
  storage::WatcherTiming watcher_timing;
  std::optional<wm::Desktop> desktop;  // none: the window manager's own
  UpdaterBuild updater = BuiltUpdater();
};

// The GTK shell, the global input hook and the system's clock.
Environment DesktopEnvironment();

// Runs with the desktop environment.
Result<void> Run(const Config& config);
Result<void> RunWith(const Config& config, const Environment& env);

// Records a drop on the drop window under the page's drop id; a drop without a target is not
// recorded.
void recordDrop(service::Drops& drops, const shell::FilesDropped& event);
// Records the drop window's drops, and forgets them when its page reloads (the new page counts its
// drop ids from the start again).
void watchDrops(shell::Window& drop_window, service::Drops& drops);

}  // namespace tovik::app
