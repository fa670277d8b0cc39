// A strand: tasks posted to it run one at a time, in the order they were posted, each handed to
// an executor (such as a worker pool) only once the one before it has finished. Copies share the
// queue; queued tasks keep it alive.
#pragma once

#include <functional>
#include <memory>

namespace tovik {

class Strand {
 public:
  // Runs a task on some thread, soon.
  using Executor = std::function<void(std::function<void()>)>;

  explicit Strand(Executor executor);

  void Post(std::function<void()> task);

 private:
  struct State;
  static void RunNext(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace tovik
