#include "ipc/events.hpp"

namespace tovik::ipc {
namespace {

struct message {
  std::string c;
  std::vector<json::Value> a;
};

}  // namespace
}  // namespace tovik::ipc

template <>
struct tovik::json::Fields<tovik::ipc::message> {
  using T = tovik::ipc::message;
  static constexpr auto kList = std::make_tuple(F("c", &T::c), F("a", &T::a));
};

namespace tovik::ipc {

std::string Script(std::string_view event, const std::vector<json::Value>& args) {
  // Hands the message to the page client's dispatcher, or queues it until there is one.
  constexpr std::string_view kHead =
      "(window.__tovikIPCDispatch||function(m){(window.__tovikIPCPending="
      "window.__tovikIPCPending||[]).push(m)})(";
  std::string script(kHead);
  script += json::Dump(json::Write(message{std::string(event), args}));
  script += ");";
  return script;
}

}  // namespace tovik::ipc
