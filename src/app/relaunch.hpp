// Relaunching: a new instance of this program, told to wait until this one has ended, started
// by the shutdown hook once the quit is under way, so a refused quit starts nothing.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/result.hpp"
#include "shell/app.hpp"

namespace tovik::app {

// "--wait-pid" and `pid`, then `args` (the program's own arguments) without any earlier wait-pid
// option, whichever form it took ("-wait-pid 5", "--wait-pid=5").
std::vector<std::string> relaunchArgs(pid_t pid, const std::vector<std::string>& args);

// Starts `exe` with `args` and does not wait for it: a session of its own, the standard streams
// and nothing else inherited, the default signal handling.
Result<void> startDetached(const std::string& exe, const std::vector<std::string>& args);

class Relauncher {
 public:
  // `args`: the arguments this program was started with.
  Relauncher(shell::App& app, std::vector<std::string> args, Logger log);

  // Finds the executable and asks the application to quit; when the quit goes ahead, the
  // shutdown hook starts the new instance (a failure then is logged as `failure`). A refused
  // quit forgets the relaunch.
  Result<void> Relaunch(std::string failure = "relaunching");
  // From the shutdown hook: starts the instance a relaunch asked for, if any.
  void StartPending();

 private:
  struct Pending {
    std::string exe;
    std::vector<std::string> args;
    std::string failure;
  };

  shell::App& app_;
  const std::vector<std::string> args_;
  const Logger log_;
  std::mutex mu_;
  std::optional<Pending> pending_;
};

}  // namespace tovik::app
