/*
 * Encodes an event as a script and runs it in one window or in all; a failing window doesn't stop
 * the others.
 */
#include "shell/emitter.hpp"

namespace tovik::shell {

Result<void> ShellEmitter::BroadcastEncoded(std::string_view event, std::string_view args) {
  std::string script = ipc::EncodedScript(event, args);
  std::vector<Error> errors;
  for (const auto& window : app.Windows()) {
    if (auto r = window->RunScript(script); !r) errors.push_back(r.error());
  }
  return ToResult(Join(std::move(errors)));
}

Result<void> ShellEmitter::SendEncoded(std::string_view window, std::string_view event,
                                       std::string_view args) {
  auto target = app.FindWindow(window);
  // An unknown window counts as success: the event is dropped.
  if (!target) return {};
  return target->RunScript(ipc::EncodedScript(event, args));
}

}  // namespace tovik::shell
