// The global input hook: a thread of its own with a private X connection that hears XInput raw
// key, button and motion events on the root window (also while another client holds a grab)
// and turns them into InputEvent values in a queue. At most one runs in the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.hpp"
#include "base/result.hpp"
#include "platform/input_queue.hpp"

namespace tovik::platform {

inline const Error ErrHookRunning = Sentinel("platform: input hook already running");

// What the gesture loop reads: the hook, or a test's stand-in.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Closed when the source ends.
  virtual EventQueue& Events() = 0;
  // How many events were lost so far.
  virtual int64_t Dropped() const = 0;
  // Stops the source and waits for it up to `limit`; every call gives the first call's result.
  virtual Result<void> Close(std::chrono::steady_clock::duration limit) = 0;
};

class InputHook : public InputSource {
 public:
  struct State;
  InputHook(std::shared_ptr<State> state, std::thread thread);
  // Closes the hook when that was not done yet.
  ~InputHook() override;

  EventQueue& Events() override;
  int64_t Dropped() const override;
  Result<void> Close(std::chrono::steady_clock::duration limit) override;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::once_flag close_once_;
  Result<void> closed_;
};

// The running hook once it hears the X server, or why it can't; ErrHookRunning while another
// hook runs.
Result<std::unique_ptr<InputHook>> StartInputHook();

}  // namespace tovik::platform
