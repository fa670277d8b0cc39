// The shell's run-time script that every page has before its own code: injected at document
// start, and also served at kRuntimePath for the pages' module tag, where it does nothing when
// the injected copy already ran.
//
// It offers window.__tovikShell.call(fullName, ...args), a promise of the method's answer that
// rejects with an Error carrying the native error's text, and window.__tovikShell.postDrop(notice)
// for the "file:drop:<x>:<y>" notice of a drop; it starts window moves from elements whose CSS
// custom property --tovik-drag-region is "drag", and tells the shell when the document exists.
#pragma once

#include <string_view>

namespace tovik::shell {

inline constexpr std::string_view kRuntimePath = "/__tovik/shell.js";
// The name of the script-message handler the run-time posts to.
inline constexpr std::string_view kMessageHandler = "tovik";

std::string_view RuntimeScript();

}  // namespace tovik::shell
