// A pool that grows a thread whenever no worker is idle, so a slow task never holds up the next
// one, and lets workers go after they have been idle for a while.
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
  explicit WorkerPool(std::chrono::milliseconds idle_exit = std::chrono::seconds(30));
  // Runs what is queued, then joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> task);
  // Waits until no task is queued or running.
  void WaitIdle();

 private:
  void Work();
  void JoinFinishedLocked(std::vector<std::thread>& out);

  const std::chrono::milliseconds idle_exit_;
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
