/*
 * Turns an event and its arguments into the script that delivers them to a page. Broadcast and
 * Send only encode the list and pass it to the encoded forms that an implementation supplies;
 * Script encodes it the same way for EncodedScript, which builds the text.
 */
#include "ipc/events.hpp"

#include "base/json_text.hpp"

namespace tovik::ipc {

Result<void> Emitter::Broadcast(std::string_view event, const std::vector<json::Value>& args) {
  return BroadcastEncoded(event, EncodeArgs(args));
}

Result<void> Emitter::Send(std::string_view window, std::string_view event,
                           const std::vector<json::Value>& args) {
  return SendEncoded(window, event, EncodeArgs(args));
}

std::string EncodeArgs(const std::vector<json::Value>& args) {
  std::string out = "[";
  // Commas go between elements only, so an empty list gives "[]".
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ',';
    out += json::Dump(args[i]);
  }
  out += ']';
  return out;
}

std::string EncodedScript(std::string_view event, std::string_view args) {
  // Hands the message to the page client's dispatcher, or queues it until there is one.
  constexpr std::string_view kHead =
      "(window.__tovikIPCDispatch||function(m){(window.__tovikIPCPending="
      "window.__tovikIPCPending||[]).push(m)})({\"c\":";
  constexpr std::string_view kArgs = ",\"a\":";
  constexpr std::string_view kTail = "});";
  std::string script;
  // The 2 is for the quotes around the event name; escapes in it may need more, and then the
  // string just grows.
  script.reserve(kHead.size() + event.size() + 2 + kArgs.size() + args.size() + kTail.size());
  script += kHead;
  // The name is quoted and escaped here, while `args` is already JSON and goes in unchanged.
  json::AppendString(script, event);
  script += kArgs;
  script += args;
  script += kTail;
  return script;
}

std::string Script(std::string_view event, const std::vector<json::Value>& args) {
  return EncodedScript(event, EncodeArgs(args));
}

}  // namespace tovik::ipc
