#pragma once

#include "base/error.hpp"

namespace tovik::app {

// "Tovik couldn't start:", a blank line and the error: to standard error, and in a message box
// when a display is available. Ends the process with exit code 1.
[[noreturn]] void Fatal(const Error& err);

}  // namespace tovik::app
