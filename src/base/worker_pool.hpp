// A pool that grows a thread whenever no worker is idle, up to a cap, so a slow task never holds
// up the next one; past the cap tasks wait in arrival order for a worker. Workers go after they
// have been idle for a while.
//
// A task that waits for another task of the same pool can deadlock once the cap is reached (all
// workers waiting, the awaited task queued): tasks may wait on other threads, never on tasks
// queued behind them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovik {

class WorkerPool {
 public:
  static constexpr size_t kDefaultMaxThreads = 256;
  using Executor = std::function<void(std::function<void()>)>;

  explicit WorkerPool(std::chrono::milliseconds idle_exit = std::chrono::seconds(30),
                      size_t max_threads = kDefaultMaxThreads);
  // Runs what is queued, then joins every worker (unless Stop came first).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // `name` says what the task is when Stop has to leave it.
  void Submit(std::function<void()> task, std::string name = "");
  // Submits to this pool under `name`; it may outlive the pool, and what it submits after Stop
  // is dropped.
  Executor Submitter(std::string name);
  // Waits until no task is queued or running.
  void WaitIdle();
  // Workers alive now.
  size_t Threads();
  // Waits at most `limit` for the tasks queued and running to end, then takes no more. A task
  // still running then is left to end on its worker, which keeps what it needs of the pool; a
  // queued one is dropped. Gives the names of the tasks left and dropped.
  std::vector<std::string> Stop(std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tovik
