// A pool that grows a thread whenever no worker is idle, up to a cap, so a slow task never holds
// up the next one; past the cap tasks wait in arrival order for a worker. Workers go after they
// have been idle for a while.
//
// A task that waits for another task of the same pool can deadlock once the cap is reached (all
// workers waiting, the awaited task queued): tasks may wait on other threads, never on tasks
// queued behind them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik {

class WorkerPool {
 public:
  static constexpr size_t kDefaultMaxThreads = 256;

  explicit WorkerPool(std::chrono::milliseconds idle_exit = std::chrono::seconds(30),
                      size_t max_threads = kDefaultMaxThreads);
  // Runs what is queued, then joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> task);
  // Waits until no task is queued or running.
  void WaitIdle();
  // Workers alive now.
  size_t Threads();

 private:
  void Work();
  void JoinFinishedLocked(std::vector<std::thread>& out);

  const std::chrono::milliseconds idle_exit_;
  const size_t max_threads_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  int idle_workers_ = 0;
  int busy_workers_ = 0;
  bool stopping_ = false;
};

}  // namespace tovik
