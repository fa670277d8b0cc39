// The object the desktop shell binds for pages: they call its Invoke and Send by name.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/log.hpp"
#include "ipc/router.hpp"

namespace tovik::ipc {

// The shell puts the calling window into the call's context under this key, as a
// CallingWindow, so handlers learn which page called them.
inline const std::string kCallingWindowKey = "ipc.calling-window";
struct CallingWindow {
  std::string name;
};

class Bridge {
 public:
  // `router` must outlive the bridge.
  Bridge(const Router& router, Logger log) : router(router), log(std::move(log)) {}

  // Dispatches the call and gives the text of {"v": result}; a failure goes back to the page as
  // its text.
  Result<Reply> Invoke(const Context& ctx, std::string channel,
                       std::vector<std::string> args) const;
  // Dispatches the call and drops the result; a failure is only logged.
  void Send(const Context& ctx, std::string channel, std::vector<std::string> args) const;

 private:
  const Router& router;
  Logger log;
};

}  // namespace tovik::ipc
