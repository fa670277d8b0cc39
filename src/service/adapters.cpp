/*
 * Wraps plain callables as router handlers, for channels that need no handler group. The returned
 * lambda owns its callable or value, so it does not depend on the caller's copy.
 */
#include "service/adapters.hpp"

namespace tovik::service {

ipc::Handler windowAction(std::function<void()> op) {
  return [op = std::move(op)](const Context&, const ipc::Call&) -> Result<json::Value> {
    op();
    return nullptr;
  };
}

ipc::Handler boolAction(std::function<void(bool)> op) {
  return [op = std::move(op)](const Context&, const ipc::Call& call) -> Result<json::Value> {
    bool on = false;
    // A bad argument returns here, before `op` has run.
    if (auto r = call.Arg(0, on); !r) return Fail(r.error());
    op(on);
    return nullptr;
  };
}

ipc::Handler openAt(std::function<void(const std::string&, domain::Offset)> op) {
  return [op = std::move(op)](const Context&, const ipc::Call& call) -> Result<json::Value> {
    domain::Offset at;
    if (auto r = call.Arg(0, at); !r) return Fail(r.error());
    // The window comes from the call itself, not from an argument.
    op(call.Window, at);
    return nullptr;
  };
}

ipc::Handler constant(json::Value value) {
  return [value = std::move(value)](const Context&, const ipc::Call&) -> Result<json::Value> {
    return value;
  };
}

}  // namespace tovik::service
