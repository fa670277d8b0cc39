// Events from the native side to pages: {"c": event, "a": [arguments]} run as a script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::ipc {

// Called from any thread. An event's arguments travel as the JSON text of their list, so a large
// one (the whole listing) can be written as text once and never built as a value.
class Emitter {
 public:
  virtual ~Emitter() = default;
  // Sends the event to every window; `args` is the JSON text of the argument list.
  virtual Result<void> BroadcastEncoded(std::string_view event, std::string_view args) = 0;
  // Sends the event to the named window; a window that doesn't exist is skipped without error.
  virtual Result<void> SendEncoded(std::string_view window, std::string_view event,
                                   std::string_view args) = 0;

  Result<void> Broadcast(std::string_view event, const std::vector<json::Value>& args);
  Result<void> Send(std::string_view window, std::string_view event,
                    const std::vector<json::Value>& args);
};

// The JSON text of an argument list, as Dump writes the list.
std::string EncodeArgs(const std::vector<json::Value>& args);

// The script that hands the event to the page client's dispatcher, or queues it in
// window.__tovikIPCPending until the page client installs one. `args` is the JSON text of the
// argument list (well formed by construction), so making the script cannot fail.
std::string EncodedScript(std::string_view event, std::string_view args);
std::string Script(std::string_view event, const std::vector<json::Value>& args);

}  // namespace tovik::ipc
