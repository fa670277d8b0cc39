// Events from the native side to pages: {"c": event, "a": [arguments]} run as a script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::ipc {

// Called from any thread.
class Emitter {
 public:
  virtual ~Emitter() = default;
  // Sends the event to every window.
  virtual Result<void> Broadcast(std::string_view event, const std::vector<json::Value>& args) = 0;
  // Sends the event to the named window; a window that doesn't exist is skipped without error.
  virtual Result<void> Send(std::string_view window, std::string_view event,
                            const std::vector<json::Value>& args) = 0;
};

// The script that hands the event to the page client's dispatcher, or queues it in
// window.__tovikIPCPending until the page client installs one. The arguments are JSON values
// already, so making the script cannot fail.
std::string Script(std::string_view event, const std::vector<json::Value>& args);

}  // namespace tovik::ipc
