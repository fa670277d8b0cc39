// When the input hook reads its X connection and the pointer.
//
// While events flow the connection is read once per kInterval, so each wake of the hook takes a
// batch of events: after a quiet spell the first event is read at once and a window of kInterval
// begins; the connection is read again when the window ends, and the next window begins when
// anything came in this one. The windows' ends keep one beat, the ticks of one periodic timer
// armed when the flow begins. A window in which nothing came ends the flow: the hook waits for
// the connection again, with no timer. A key or button event waits at most kInterval.
//
// Raw motion carries no position, so the hook asks the X server for the pointer, which costs a
// round trip; its answer is read as soon as it comes. While a button is held, a batch with motion
// reads the pointer at once when the last read is at least kInterval old (a lone motion is never
// held back), otherwise it waits. A waiting motion is read by the next motion that is due, or once
// the burst has ended: no motion for kInterval. Nothing is read while no button is held.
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

class ReadWindows {
 public:
  using Clock = PointerReads::Clock;
  // The pointer's interval: a batch holds at most one read.
  static constexpr Clock::duration kInterval = PointerReads::kInterval;

  // When the current window ends; none while quiet, when the connection is read as soon as it
  // has something.
  std::optional<Clock::time_point> End() const { return end_; }
  // True when a wake at `now` ends the window, or there is none: the batch is then complete.
  bool Ends(Clock::time_point now) const { return !end_ || now >= *end_; }
  // An event came in the current window.
  void Came() { busy_ = true; }
  // The batch at `now` is complete (Ends was true): the next window begins when an event came.
  // Windows of one flow follow each other on the first one's beat, so one periodic timer serves
  // the whole flow; a late wake skips the ends it missed.
  void Close(Clock::time_point now) {
    if (!busy_) {
      end_.reset();
    } else if (!end_) {
      end_ = now + kInterval;
    } else {
      while (*end_ <= now) *end_ += kInterval;
    }
    busy_ = false;
  }

 private:
  std::optional<Clock::time_point> end_;
  bool busy_ = false;
};

}  // namespace tovik::platform
