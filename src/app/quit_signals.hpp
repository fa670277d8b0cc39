// A logout, `kill` or Ctrl+C in a terminal (SIGTERM, SIGHUP, SIGINT) ends the program through
// its normal quit, so the shutdown hook runs and nothing half-written stays behind; a second
// such signal while that quit runs ends the program at once. A signal ignored when the program
// started (`nohup`) stays ignored.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "base/log.hpp"

namespace tovik::app {

class quitOnSignals {
 public:
  // `quit` runs on a thread of its own, once, for the first signal, with its name ("TERM").
  quitOnSignals(std::function<void(std::string_view signal)> quit, Logger log);
  // Gives the signals their default handling back.
  ~quitOnSignals();
  quitOnSignals(const quitOnSignals&) = delete;
  quitOnSignals& operator=(const quitOnSignals&) = delete;

 private:
  int wake_[2] = {-1, -1};
  std::thread watch_;
};

}  // namespace tovik::app
