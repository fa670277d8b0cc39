/*
 * Remembers the first quit signal and passes it to a callback, whichever of Ask and HandTo comes
 * first. Both call it with mu_ released, so it can use Asked without a deadlock.
 */
#include "app/quit_request.hpp"

namespace tovik::app {

void quitRequest::Ask(std::string signal) {
  Quit quit;
  {
    std::lock_guard lock(mu_);
    if (signal_) return;
    signal_ = signal;
    if (!quit_) return;
    quit = quit_;
    // Set under the lock that copied quit_, so TakeBack either clears the callback first or waits
    // for it.
    running_ = true;
  }
  quit(signal);
  std::lock_guard lock(mu_);
  running_ = false;
  returned_.notify_all();
}

std::optional<std::string> quitRequest::Asked() const {
  std::lock_guard lock(mu_);
  return signal_;
}

void quitRequest::HandTo(Quit quit) {
  std::optional<std::string> signal;
  {
    std::lock_guard lock(mu_);
    signal = signal_;
    if (!signal) quit_ = quit;
  }
  if (signal) quit(*signal);
}

void quitRequest::TakeBack() {
  std::unique_lock lock(mu_);
  quit_ = nullptr;
  returned_.wait(lock, [&] { return !running_; });
}

}  // namespace tovik::app
