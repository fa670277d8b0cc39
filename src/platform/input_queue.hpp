// The queue between the input hook thread and the gesture loop. The hook never waits: a full
// queue loses its oldest mouse move. Key and button events are never lost (a lost key-up would
// leave a modifier held, a lost button-up a drag that never ends), so they may go past the
// capacity.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include "base/context.hpp"
#include "platform/input_event.hpp"

namespace tovik::platform {

class EventQueue {
 public:
  static constexpr size_t kCapacity = 1024;

  explicit EventQueue(size_t capacity = kCapacity) : capacity_(capacity) {}

  // Never blocks. Ignored once the queue is closed.
  void Push(const InputEvent& event);
  // The same for each event in order, with one wake of the reader for all of them.
  void PushAll(std::span<const InputEvent> events);
  // No more events after those queued.
  void Close();

  struct Closed {};
  struct Ended {};
  // Everything queued, in order, once there is something; Closed once the queue is closed and
  // empty; Ended when `ctx` ends first.
  std::variant<std::vector<InputEvent>, Closed, Ended> NextBatch(const Context& ctx);

  // How many mouse moves were lost to a full queue.
  int64_t Dropped() const { return dropped_.load(); }

 private:
  // With mu_ held: false when the queue is closed.
  bool Add(const InputEvent& event);
  // Wakes a waiting reader when `ctx` ends; runs at once, taking mu_, when it has ended
  // already, so it is registered before mu_ is taken and outlives the lock.
  Context::Registration WakeOnDone(const Context& ctx);

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<InputEvent> events_;
  bool closed_ = false;
  std::atomic<int64_t> dropped_ = 0;
};

}  // namespace tovik::platform
