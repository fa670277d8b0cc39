/*
 * Opens a pidfd, which turns readable when the process ends, and polls it up to a deadline. The
 * process need not be a child of the caller.
 */
#include "app/wait_for_exit.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/log.hpp"

namespace tovik::app {

Result<void> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH) return {};
    return Fail(Errorf("opening process {}: {}", pid,
                       ErrnoError("pidfd_open", std::to_string(pid), errno)));
  }
  UniqueFd process(fd);
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Worked out anew each round, so signals can't stretch the limit: interrupted after 400 ms of
    // 1000, the next poll waits about 600.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait forever; 0 makes it look once and return.
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    pollfd p{process.Get(), POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return {};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return Fail(Errorf("waiting for process {}: {}", pid,
                         ErrnoError("poll", std::to_string(pid), errno)));
    }
    return Fail(Errorf("process {} still running after {}", pid, FormatDuration(limit)));
  }
}

}  // namespace tovik::app
