/*
 * Starts a program with posix_spawn and collects its output from a single poll loop. The loop
 * watches both pipes, a pidfd for the exit and an eventfd that the context's end writes to, and it
 * goes on until both streams have closed and the child is gone. An early end, whether from the
 * context, a poll error or too much output, only records the failure and leaves the loop. Both
 * ways out then meet in the same code, which kills the process group and reaps the child, so a
 * started child is not left as a zombie. The child must not be reaped earlier, since its pid also
 * names the group.
 */
#include "platform/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/files.hpp"

extern char** environ;

namespace tovik::platform {
namespace {

constexpr size_t kErrCap = 4096;

// Reads what is there; false at the end of the stream.
bool Drain(UniqueFd& fd, std::string& into, size_t keep) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf, sizeof(buf));
    if (n > 0) {
      // Past `keep` the bytes are read but dropped, so the child doesn't block on a full pipe.
      // With keep 4096, 4000 bytes held and 200 read, 96 are added and then one NUL: size 4097,
      // which tells the caller that something was lost.
      size_t room = into.size() < keep ? keep - into.size() : 0;
      into.append(buf, std::min(room, static_cast<size_t>(n)));
      if (static_cast<size_t>(n) > room) into.push_back('\0');  // marks the overflow
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // Any other read error ends the stream as well. Closing the descriptor makes Valid() false,
    // which takes it out of the poll set and the loop condition.
    fd = UniqueFd();
    return false;
  }
}

}  // namespace

Result<ChildResult> RunChild(const Context& ctx, const std::vector<std::string>& argv,
                             size_t out_cap) {
  if (argv.empty()) return Fail(Error("platform: no program to run"));
  if (auto err = ctx.Err()) return Fail(*err);
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail(ErrnoError("pipe", argv[0], errno));
  }
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail(ErrnoError("pipe", argv[0], errno));
  }
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) return Fail(ErrnoError("eventfd", argv[0], errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.Get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored and blocked signals are inherited across exec, so the child gets an empty mask and the
  // default SIGPIPE whatever this process has set.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's pid, so kill(-pid) reaches the child and the
  // processes it starts in that group.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number rather than setting errno.
  if (spawned != 0) return Fail(ErrnoError("starting", argv[0], spawned));
  // The parent's copies of the write ends must go, or the pipes would never report the end of the
  // stream.
  out_write = UniqueFd();
  err_write = UniqueFd();
  // Where pidfd_open fails this holds no valid descriptor, and the loop looks for the exit every
  // 50 ms instead.
  UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  // The callback only writes to the eventfd; the loop then sees ctx.Err() on its next round. The
  // registration is declared after `wake`, so it is destroyed before the eventfd closes.
  Context::Registration on_done = ctx.OnDone([fd = wake.Get()] {
    uint64_t one = 1;
    (void)!::write(fd, &one, sizeof(one));
  });

  ChildResult result;
  std::optional<Error> failure;
  bool exited = false;
  while (out_read.Valid() || err_read.Valid() || !exited) {
    if (auto err = ctx.Err()) {
      failure = *err;
      break;
    }
    pollfd fds[4];
    int n = 0;
    fds[n++] = pollfd{wake.Get(), POLLIN, 0};
    if (out_read.Valid()) fds[n++] = pollfd{out_read.Get(), POLLIN, 0};
    if (err_read.Valid()) fds[n++] = pollfd{err_read.Get(), POLLIN, 0};
    // A pidfd stays readable once the child has exited, so keeping it in the set would make each
    // later poll return at once.
    if (!exited && process.Valid()) fds[n++] = pollfd{process.Get(), POLLIN, 0};
    // The context's end (its deadline too) wakes the poll through `wake`.
    int ready = ::poll(fds, static_cast<nfds_t>(n), process.Valid() || exited ? -1 : 50);
    if (ready < 0 && errno != EINTR) {
      failure = ErrnoError("poll", argv[0], errno);
      break;
    }
    if (out_read.Valid()) Drain(out_read, result.out, out_cap);
    // Exactly out_cap bytes are allowed; Drain's extra NUL pushes the size past the cap only when
    // more arrived.
    if (result.out.size() > out_cap) {
      failure = ErrChildOutputTooLarge;
      break;
    }
    if (err_read.Valid()) Drain(err_read, result.err, kErrCap);
    if (!exited) {
      // Without a pidfd (old kernels) the exit is looked for on each round.
      bool gone = false;
      if (process.Valid()) {
        pollfd p{process.Get(), POLLIN, 0};
        gone = ::poll(&p, 1, 0) > 0;
      } else {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so its pid can't be reused before the kills below.
        // With nothing to report waitid also returns 0, and the zeroed si_pid tells the two apart.
        gone = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
      }
      if (gone) {
        exited = true;
        // Whatever it left behind in its group holds the pipes open: end it too.
        ::kill(-pid, SIGKILL);
      }
    }
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (failure) return Fail(*failure);
  // Cuts off the overflow marks Drain added; a long error output is shortened, not treated as a
  // failure.
  if (result.err.size() > kErrCap) result.err.resize(kErrCap);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tovik::platform
