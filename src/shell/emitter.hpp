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

  Result<void> BroadcastEncoded(std::string_view event, std::string_view args) override;
  Result<void> SendEncoded(std::string_view window, std::string_view event,
                           std::string_view args) override;

 private:
  App& app;
};

}  // namespace tovik::shell
