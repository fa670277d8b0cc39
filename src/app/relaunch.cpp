/*
 * Replaces the running program with a new instance: rewrites the argument list, spawns the
 * process, then quits this one. Both are alive for a while, so the new one is given this one's pid
 * to wait for. The veto and the spawn share one call on the UI thread, and the quit follows only
 * when both went well.
 */
#include "app/relaunch.hpp"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string_view>

#include "base/files.hpp"

extern char** environ;

namespace tovik::app {

std::vector<std::string> relaunchArgs(pid_t pid, const std::vector<std::string>& args) {
  std::vector<std::string> out = {"--wait-pid", std::to_string(pid)};
  size_t i = 0;
  // Walks the options as the command line reads them, so a value is never taken for a name.
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone dash, a word without a dash or "--" ends the options; the rest is copied unchanged,
    // even a later --wait-pid.
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") break;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    bool joined = name.find('=') != std::string_view::npos;
    name = name.substr(0, name.find('='));
    // An option that takes a separate value must be named here, or its value ends the walk and a
    // --wait-pid behind it is kept.
    bool takes_next = !joined && (name == "user-data-dir" || name == "wait-pid");
    if (name == "wait-pid") {
      if (takes_next) ++i;
      continue;
    }
    out.push_back(args[i]);
    if (takes_next && i + 1 < args.size()) out.push_back(args[++i]);
  }
  // A final "--wait-pid" without a value leaves i one past args.size(); min brings it back to the
  // end, so nothing is copied.
  out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())),
             args.end());
  return out;
}

Result<void> startDetached(const std::string& exe, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors a library opened without close-on-exec stay behind too.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE has to be reset by name. The signal
  // mask is inherited as well, hence the empty one.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) return Fail(ErrnoError("starting", exe, spawned));
  return {};
}

Relauncher::Relauncher(shell::App& app, Result<std::string> exe, std::vector<std::string> args)
    : app_(app), exe_(std::move(exe)), args_(std::move(args)) {}

Result<void> Relauncher::Relaunch() {
  if (!exe_) return Fail(Errorf("finding executable: {}", exe_.error()));
  // On the UI thread, as every quit: the veto first, then the start, then the quit.
  bool allowed = false;
  Result<void> started;
  // The lambda writes to locals by reference, so this counts on RunOnUI returning only after it
  // has run.
  auto asked = app_.RunOnUI([&] {
    const auto& should_quit = app_.Options().should_quit;
    allowed = !should_quit || should_quit();
    if (!allowed) return;
    if (auto spawned = startDetached(*exe_, relaunchArgs(::getpid(), args_)); !spawned) {
      started = Fail(Errorf("starting new instance: {}", spawned.error()));
    }
  });
  // Quitting already, or refused: nothing was started.
  if (!asked || !allowed) return {};
  if (!started) return started;
  app_.Quit();
  return {};
}

}  // namespace tovik::app
