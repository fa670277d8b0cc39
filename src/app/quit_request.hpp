// A quit asked for by a signal at any moment from the program's start. Until the application's
// main loop can take it, it is only remembered and the start-up stops at its next step; from
// then on it quits the application.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tovik::app {

class quitRequest {
 public:
  using Quit = std::function<void(const std::string& signal)>;

  // Any thread; only the first ask counts.
  void Ask(std::string signal);
  // The first ask's signal, when there was one.
  std::optional<std::string> Asked() const;
  // From now on an ask runs `quit` on the asking thread; one that came earlier runs it here, now.
  void HandTo(Quit quit);
  // Asks are only remembered again; returns once a `quit` that is running has returned.
  void TakeBack();

 private:
  mutable std::mutex mu_;
  std::condition_variable returned_;
  std::optional<std::string> signal_;
  Quit quit_;
  bool running_ = false;
};

}  // namespace tovik::app
