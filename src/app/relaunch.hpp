// Relaunching: a new instance of this program, told to wait until this one has ended, started
// once the quit veto has allowed the quit and before the quit is carried out, so a refused quit
// starts nothing and a start that fails leaves this instance running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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
  // `exe`: this program's file as found at start-up (a replaced file still starts its new
  // version); `args`: the arguments this program was started with.
  Relauncher(shell::App& app, Result<std::string> exe, std::vector<std::string> args);

  // Asks the application to quit; once the quit veto allows it, starts the new instance, then
  // quits. A refused quit starts nothing and is no failure; a start that fails keeps the
  // program running and is the answer ("starting new instance: %w").
  Result<void> Relaunch();

 private:
  shell::App& app_;
  const Result<std::string> exe_;
  const std::vector<std::string> args_;
};

}  // namespace tovik::app
