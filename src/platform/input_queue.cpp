#include "platform/input_queue.hpp"

#include <algorithm>

namespace tovik::platform {

void EventQueue::Push(const InputEvent& event) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    if (events_.size() >= capacity_) {
      auto oldest_move = std::ranges::find(events_, InputMouseMove, &InputEvent::Kind);
      if (oldest_move != events_.end()) {
        events_.erase(oldest_move);
        ++dropped_;
      } else if (event.Kind == InputMouseMove) {
        ++dropped_;
        return;
      }
    }
    events_.push_back(event);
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

std::variant<InputEvent, EventQueue::Closed, EventQueue::Ended> EventQueue::Next(
    const Context& ctx) {
  // Registered before the lock is taken: it runs at once, and takes the lock, when the context
  // has already ended.
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    ready_.notify_all();
  });
  std::unique_lock lock(mu_);
  ready_.wait(lock, [&] { return !events_.empty() || closed_ || ctx.Done(); });
  if (ctx.Done()) return Ended{};
  if (events_.empty()) return Closed{};
  InputEvent event = events_.front();
  events_.pop_front();
  return event;
}

}  // namespace tovik::platform
