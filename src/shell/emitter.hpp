// Events to pages over the shell: the event script runs in the window's page, kept until that
// page's document exists.
#pragma once

#include "ipc/events.hpp"
#include "shell/app.hpp"

namespace tovik::shell {

class ShellEmitter : public ipc::Emitter {
 public:
  // `app` must outlive the emitter.
  explicit ShellEmitter(App& app) : app(app) {}

  Result<void> Broadcast(std::string_view event, const std::vector<json::Value>& args) override;
  Result<void> Send(std::string_view window, std::string_view event,
                    const std::vector<json::Value>& args) override;

 private:
  App& app;
};

}  // namespace tovik::shell
