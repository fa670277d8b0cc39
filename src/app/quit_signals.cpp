#include "app/quit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "base/files.hpp"

namespace tovik::app {
namespace {

constexpr std::array kQuitSignals = {SIGTERM, SIGHUP, SIGINT};
// The watch's end of the pipe the handler writes to; one set of handlers per process.
std::atomic<int> wake_fd = -1;
// The signals handled here: one that was ignored when the program started (as `nohup` ignores
// SIGHUP) stays ignored.
std::array<std::atomic<bool>, kQuitSignals.size()> taken{};

void defaultHandling() {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (size_t i = 0; i < kQuitSignals.size(); ++i) {
    if (taken[i]) ::sigaction(kQuitSignals[i], &plain, nullptr);
  }
}

// Only async-signal-safe calls: the next signal ends the program, this one wakes the watch.
void onQuitSignal(int sig) {
  int saved = errno;
  defaultHandling();
  unsigned char which = static_cast<unsigned char>(sig);
  (void)!::write(wake_fd.load(), &which, 1);
  errno = saved;
}

}  // namespace

quitOnSignals::quitOnSignals(std::function<void(std::string_view signal)> quit, Logger log) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    log.Error("watching quit signals", {Attr("err", ErrnoError("pipe", "", errno))});
    return;
  }
  wake_fd = wake_[1];
  watch_ = std::thread([fd = wake_[0], quit = std::move(quit)] {
    unsigned char which = 0;
    ssize_t n;
    do {
      n = ::read(fd, &which, 1);
    } while (n < 0 && errno == EINTR);
    // 0: the watch ends with the program.
    if (n != 1 || which == 0) return;
    quit(::sigabbrev_np(which));
  });
  struct sigaction handler {};
  handler.sa_handler = onQuitSignal;
  sigemptyset(&handler.sa_mask);
  for (int sig : kQuitSignals) sigaddset(&handler.sa_mask, sig);
  for (size_t i = 0; i < kQuitSignals.size(); ++i) {
    struct sigaction before {};
    taken[i] = ::sigaction(kQuitSignals[i], nullptr, &before) == 0 && before.sa_handler != SIG_IGN;
    if (taken[i]) ::sigaction(kQuitSignals[i], &handler, nullptr);
  }
}

quitOnSignals::~quitOnSignals() {
  if (wake_[1] < 0) return;
  defaultHandling();
  unsigned char stop = 0;
  (void)!::write(wake_[1], &stop, 1);
  watch_.join();
  wake_fd = -1;
  for (auto& sig : taken) sig = false;
  ::close(wake_[0]);
  ::close(wake_[1]);
}

}  // namespace tovik::app
