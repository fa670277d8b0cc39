#include "shell/emitter.hpp"

namespace tovik::shell {

Result<void> ShellEmitter::Broadcast(std::string_view event, const std::vector<json::Value>& args) {
  std::string script = ipc::Script(event, args);
  std::vector<Error> errors;
  for (const auto& window : app.Windows()) {
    if (auto r = window->RunScript(script); !r) errors.push_back(r.error());
  }
  return ToResult(Join(std::move(errors)));
}

Result<void> ShellEmitter::Send(std::string_view window, std::string_view event,
                                const std::vector<json::Value>& args) {
  auto target = app.FindWindow(window);
  if (!target) return {};
  return target->RunScript(ipc::Script(event, args));
}

}  // namespace tovik::shell
