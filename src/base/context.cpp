/*
 * Keeps a tree of shared states, each with its own lock, and passes the end of one down to the
 * children listed in it. Cancel and the deadline timer both go through State::End, which stores
 * the error once, wakes waiters, runs callbacks and then ends the children. Parents hold children
 * and callbacks weakly, so a dropped context or registration simply expires. Callbacks run with no
 * state or slot lock held.
 */
#include "base/context.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/numbers.hpp"

namespace tovik {

// Owned by the registration and held weakly by the state. Under `mu`, End takes the callback out
// and sets `running`; the registration's destructor clears the callback or waits on `finished`.
struct Context::Registration::Slot {
  std::mutex mu;
  std::function<void()> callback;
  std::thread::id running_on;
  bool running = false;
  std::condition_variable finished;
};

struct Context::State {
  // The strong link also keeps a dropped middle context alive while a descendant lives, so an end
  // still reaches that descendant through the weak lists.
  std::shared_ptr<State> parent;  // for values only; cancellation flows down through children
  std::string key;
  std::any value;

  std::mutex mu;
  std::condition_variable ended;
  std::optional<Error> err;
  std::shared_ptr<tovik::Clock> clock;  // the root's, for the whole tree
  std::optional<TimePoint> deadline;
  std::vector<std::weak_ptr<State>> children;
  std::vector<std::weak_ptr<Registration::Slot>> callbacks;
  bool never_ends = false;  // the background contexts keep no list of children
  std::unique_ptr<ClockTimer> deadline_timer;

  void End(const Error& why);
};

void Context::State::End(const Error& why) {
  std::vector<std::weak_ptr<State>> kids;
  std::vector<std::weak_ptr<Registration::Slot>> slots;
  {
    // The lists are taken under the lock and walked after it is released, so a callback may use
    // this context again. A second End finds `err` set and returns.
    std::lock_guard lock(mu);
    if (err) return;
    err = why;
    kids.swap(children);
    slots.swap(callbacks);
  }
  ended.notify_all();
  for (auto& weak : slots) {
    auto slot = weak.lock();
    if (!slot) continue;
    std::function<void()> callback;
    {
      std::lock_guard lock(slot->mu);
      callback = std::move(slot->callback);
      slot->callback = nullptr;
      // Empty when the registration was destroyed after its slot was locked here; the callback
      // must then not run.
      if (!callback) continue;
      slot->running = true;
      slot->running_on = std::this_thread::get_id();
    }
    callback();
    {
      std::lock_guard lock(slot->mu);
      slot->running = false;
    }
    slot->finished.notify_all();
  }
  for (auto& weak : kids) {
    if (auto kid = weak.lock()) kid->End(why);
  }
}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The old slot leaves through this local's destructor, which removes its callback or waits for
    // it. Overwriting slot_ alone would skip both.
    Registration old(std::move(*this));
    slot_ = std::move(other.slot_);
  }
  return *this;
}

Context::Registration::~Registration() {
  if (!slot_) return;
  std::unique_lock lock(slot_->mu);
  slot_->callback = nullptr;
  // Wait for a callback that is running on another thread; one running on this thread is the
  // caller itself unregistering from inside it.
  slot_->finished.wait(
      lock, [&] { return !slot_->running || slot_->running_on == std::this_thread::get_id(); });
}

Context Context::Background() {
  static const Context background = Background(SystemClock());
  return background;
}

Context Context::Background(std::shared_ptr<tovik::Clock> clock) {
  auto state = std::make_shared<State>();
  state->never_ends = true;
  state->clock = std::move(clock);
  return Context(std::move(state));
}

namespace {

// Drops entries whose owners are gone, so a long-lived parent's lists stay as long as the
// number of live children.
template <typename T>
void PushPruned(std::vector<std::weak_ptr<T>>& list, std::weak_ptr<T> entry) {
  // Scans only at sizes 16, 32, 64 and so on, which keeps the cost per push low. A list of 16 with
  // 10 expired entries shrinks to 6 before the new one is added.
  if (list.size() >= 16 && (list.size() & (list.size() - 1)) == 0) {
    std::erase_if(list, [](const std::weak_ptr<T>& w) { return w.expired(); });
  }
  list.push_back(std::move(entry));
}

std::shared_ptr<Context::State> MakeChild(const std::shared_ptr<Context::State>& parent) {
  auto child = std::make_shared<Context::State>();
  child->parent = parent;
  child->clock = parent->clock;
  // End sets `err` and takes `children` under this same lock, so a new child is either listed in
  // time to be ended or starts with the parent's error.
  std::lock_guard lock(parent->mu);
  child->deadline = parent->deadline;
  if (parent->err) {
    child->err = parent->err;
  } else if (!parent->never_ends) {
    PushPruned(parent->children, std::weak_ptr<Context::State>(child));
  }
  return child;
}

}  // namespace

Context Context::WithCancel() const { return Context(MakeChild(state_)); }

Context Context::WithDeadline(TimePoint deadline) const {
  auto child = MakeChild(state_);
  const TimePoint now = child->clock->Now();
  {
    std::lock_guard lock(child->mu);
    // An inherited deadline that is no later needs no timer here: the ancestor's timer ends this
    // child through End.
    if (child->err || (child->deadline && *child->deadline <= deadline)) return Context(child);
    child->deadline = deadline;
    if (deadline <= now) {
      // Nothing has seen the child yet, so nothing waits to hear that it ended.
      child->err = ErrDeadlineExceeded;
      return Context(child);
    }
  }
  // The state owns the timer, so a strong pointer in the timer's function would keep the state
  // alive in a cycle.
  std::weak_ptr<State> weak = child;
  // Started without the child's lock, which End takes when the timer runs; the child may even have
  // ended before the timer is stored below.
  auto timer = child->clock->After(deadline - now, [weak] {
    if (auto state = weak.lock()) state->End(ErrDeadlineExceeded);
  });
  std::lock_guard lock(child->mu);
  child->deadline_timer = std::move(timer);
  return Context(child);
}

Context Context::WithTimeout(Duration timeout) const {
  return WithDeadline(SaturatingAdd(state_->clock->Now(), timeout));
}

Context Context::WithValue(std::string key, std::any value) const {
  auto child = MakeChild(state_);
  child->key = std::move(key);
  child->value = std::move(value);
  return Context(child);
}

Context Context::Detached() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  // The copy is not listed among state_'s children and takes no deadline, so the original's end
  // does not reach it.
  child->never_ends = true;
  child->clock = state_->clock;
  return Context(child);
}

void Context::Cancel() const { state_->End(ErrCancelled); }

std::optional<Error> Context::Err() const {
  // Read before the lock: the clock is never asked with a context's lock held.
  const TimePoint now = state_->clock->Now();
  std::lock_guard lock(state_->mu);
  // The timer may not have run yet when the time has come.
  if (!state_->err && state_->deadline && now >= *state_->deadline) return ErrDeadlineExceeded;
  return state_->err;
}

std::optional<TimePoint> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

tovik::Clock& Context::Clock() const { return *state_->clock; }

void Context::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->ended.wait(lock, [&] { return state_->err.has_value(); });
}

const std::any* Context::Value(const std::string& key) const {
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    // The nearest entry wins, so a child's value hides an outer one under the same key. The
    // pointer leads into that state and lasts only as long as the state does.
    if (s->value.has_value() && s->key == key) return &s->value;
  }
  return nullptr;
}

Context::Registration Context::OnDone(std::function<void()> callback) const {
  Registration reg;
  reg.slot_ = std::make_shared<Registration::Slot>();
  {
    // The check and the push share the lock under which End sets `err` and takes the callbacks, so
    // a callback is either listed in time or run below, outside the lock.
    std::lock_guard lock(state_->mu);
    if (!state_->err) {
      reg.slot_->callback = std::move(callback);
      PushPruned(state_->callbacks, std::weak_ptr<Registration::Slot>(reg.slot_));
      return reg;
    }
  }
  callback();
  return reg;
}

}  // namespace tovik
