// The shell on GTK 3 and WebKitGTK 4.1 under X11 (the X11 GDK backend is forced). The thread
// that makes the application is its UI thread and must call Run.
#pragma once

#include <memory>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace tovik::shell::gtk {

// Fails when no X11 display can be opened.
Result<std::unique_ptr<App>> NewApp(AppOptions options);

}  // namespace tovik::shell::gtk
