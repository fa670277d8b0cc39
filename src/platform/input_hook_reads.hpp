// When the input hook reads the pointer. Raw motion carries no position, so the hook asks the X
// server, which costs a round trip: while a button is held, a motion is read at once when the
// last read is at least kInterval old (a lone motion is never held back), otherwise it waits.
// A waiting motion is read by the next motion that is due, or once the burst has ended: no
// motion for kInterval. Nothing is read while no button is held.
#pragma once

#include <chrono>
#include <optional>

namespace tovik::platform {

class PointerReads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(4);

  // A raw motion at `now` with a button held: true when the pointer is to be read now.
  bool Moved(Clock::time_point now) {
    last_motion_ = now;
    waiting_ = now - last_read_ < kInterval;
    if (!waiting_) last_read_ = now;
    return !waiting_;
  }
  // When the read after a burst is due; none while no motion waits.
  std::optional<Clock::time_point> Due() const {
    if (!waiting_) return std::nullopt;
    return last_motion_ + kInterval;
  }
  // True once when the read after a burst is due at `now`.
  bool TakeDue(Clock::time_point now) {
    if (!waiting_ || now < last_motion_ + kInterval) return false;
    waiting_ = false;
    last_read_ = now;
    return true;
  }
  // Every button is up: a waiting motion is of no use any more.
  void Released() { waiting_ = false; }

 private:
  Clock::time_point last_read_{};
  Clock::time_point last_motion_{};
  bool waiting_ = false;
};

}  // namespace tovik::platform
