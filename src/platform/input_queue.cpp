/*
 * Events enter through Add under mu_, and NextBatch takes them all out in one go. Closing stops
 * new events but leaves the queued ones to be read.
 */
#include "platform/input_queue.hpp"

#include <algorithm>

namespace tovik::platform {

bool EventQueue::Add(const InputEvent& event) {
  if (closed_) return false;
  if (events_.size() >= capacity_) {
    auto oldest_move = std::ranges::find(events_, InputMouseMove, &InputEvent::Kind);
    if (oldest_move != events_.end()) {
      events_.erase(oldest_move);
      ++dropped_;
    } else if (event.Kind == InputMouseMove) {
      ++dropped_;
      return true;
    }
  }
  events_.push_back(event);
  return true;
}

void EventQueue::Push(const InputEvent& event) { PushAll({&event, 1}); }

void EventQueue::PushAll(std::span<const InputEvent> events) {
  {
    std::lock_guard lock(mu_);
    for (const InputEvent& event : events) {
      // closed_ cannot change while mu_ is held, so this returns at the first event or not at all.
      if (!Add(event)) return;
    }
  }
  ready_.notify_one();
}

void EventQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

Context::Registration EventQueue::WakeOnDone(const Context& ctx) {
  return ctx.OnDone([this] {
    // Without the lock, the wake could fall between the reader's check and its wait, and be lost.
    std::lock_guard lock(mu_);
    ready_.notify_all();
  });
}

std::variant<std::vector<InputEvent>, EventQueue::Closed, EventQueue::Ended> EventQueue::NextBatch(
    const Context& ctx) {
  auto wake = WakeOnDone(ctx);
  std::unique_lock lock(mu_);
  ready_.wait(lock, [&] { return !events_.empty() || closed_ || ctx.Done(); });
  // Checked first: queued events stay for a later call.
  if (ctx.Done()) return Ended{};
  if (events_.empty()) return Closed{};
  std::vector<InputEvent> batch(events_.begin(), events_.end());
  events_.clear();
  return batch;
}

}  // namespace tovik::platform
