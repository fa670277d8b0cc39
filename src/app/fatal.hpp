#pragma once

#include <string>

#include "base/error.hpp"

typedef struct _GtkWidget GtkWidget;

namespace tovik::app {

// "Tovik couldn't start:", a blank line and the error: to standard error, and in a message box
// when a display is available that someone looks at (not one the run command started for
// itself, which sets TOVIK_PRIVATE_DISPLAY=1). Ends the process with exit code 1.
[[noreturn]] void Fatal(const Error& err);

// The start-failure box for `text`: titled "Tovik", with the error icon and an OK button.
GtkWidget* NewErrorBox(const std::string& text);

}  // namespace tovik::app
