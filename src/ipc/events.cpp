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
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ',';
    out += json::Dump(args[i]);
  }
  out += ']';
  return out;
}

namespace {

// Appends JSON text inside a single-quoted script string. JSON text holds no raw line breaks but
// the whitespace between tokens that JSON allows, which is written as escapes all the same.
void AppendQuoted(std::string& out, std::string_view text) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' && c != '\'' && c != '\n' && c != '\r') continue;
    out.append(text, from, i - from);
    out += '\\';
    out += c == '\n' ? 'n' : c == '\r' ? 'r' : c;
    from = i + 1;
  }
  out.append(text, from, text.size() - from);
}

}  // namespace

std::string EncodedScript(std::string_view event, std::string_view args) {
  // Hands the message to the page client's dispatcher, or queues it until there is one. The
  // message is parsed as JSON text rather than run as an object written in script: engines parse
  // JSON several times faster, which shows with a list of thousands of records.
  constexpr std::string_view kHead =
      "(window.__tovikIPCDispatch||function(m){(window.__tovikIPCPending="
      "window.__tovikIPCPending||[]).push(m)})(JSON.parse('{\"c\":";
  constexpr std::string_view kArgs = ",\"a\":";
  constexpr std::string_view kTail = "}'));";
  std::string name;
  json::AppendString(name, event);
  std::string script;
  script.reserve(kHead.size() + name.size() + kArgs.size() + args.size() + args.size() / 16 +
                 kTail.size());
  script += kHead;
  AppendQuoted(script, name);
  script += kArgs;
  AppendQuoted(script, args);
  script += kTail;
  return script;
}

std::string Script(std::string_view event, const std::vector<json::Value>& args) {
  return EncodedScript(event, EncodeArgs(args));
}

}  // namespace tovik::ipc
