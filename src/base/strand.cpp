#include "base/strand.hpp"

#include <deque>
#include <mutex>

namespace tovik {

struct Strand::State {
  Executor executor;
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
  bool running = false;  // a task is with the executor
};

Strand::Strand(Executor executor) : state_(std::make_shared<State>()) {
  state_->executor = std::move(executor);
}

void Strand::Post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mu);
    state_->tasks.push_back(std::move(task));
    if (state_->running) return;
    state_->running = true;
  }
  state_->executor([state = state_] { RunNext(state); });
}

// Runs the first task, then hands the next to the executor afresh, so a long queue takes its turn
// with the executor's other work.
void Strand::RunNext(const std::shared_ptr<State>& state) {
  std::function<void()> task;
  {
    std::lock_guard lock(state->mu);
    task = std::move(state->tasks.front());
    state->tasks.pop_front();
  }
  task();
  task = nullptr;
  {
    std::lock_guard lock(state->mu);
    if (state->tasks.empty()) {
      state->running = false;
      return;
    }
  }
  state->executor([state] { RunNext(state); });
}

}  // namespace tovik
