// The start-up: every long-lived component made once, in order, their hooks joined, the drop
// window shown, and the shell's main loop run on this thread until the application quits.
#pragma once

#include <functional>
#include <memory>

#include "app/config.hpp"
#include "base/result.hpp"
#include "service/drops.hpp"
#include "shell/app.hpp"

namespace tovik::app {

using AppFactory = std::function<Result<std::unique_ptr<shell::App>>(shell::AppOptions)>;

// Runs with the GTK shell. A second launch hands over to the running instance and returns
// success at once.
Result<void> Run(const Config& config);
// The same over any shell; tests give the in-memory one.
Result<void> RunWith(const Config& config, const AppFactory& make_app);

// Records a drop on the drop window under the page's drop id; a drop without a target is not
// recorded.
void recordDrop(service::Drops& drops, const shell::FilesDropped& event);
// Records the drop window's drops, and forgets them when its page reloads (the new page counts its
// drop ids from the start again).
void watchDrops(shell::Window& drop_window, service::Drops& drops);

// The drop window's options as the drop page needs them.
shell::WindowOptions DropWindowOptions(bool dev_tools);

}  // namespace tovik::app
