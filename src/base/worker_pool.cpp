#include "base/worker_pool.hpp"

#include <algorithm>

#include "base/guard.hpp"

namespace tovik {

WorkerPool::WorkerPool(std::chrono::milliseconds idle_exit, size_t max_threads)
    : idle_exit_(idle_exit), max_threads_(std::max<size_t>(max_threads, 1)) {}

WorkerPool::~WorkerPool() {
  std::map<std::thread::id, std::thread> threads;
  {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return tasks_.empty() && busy_workers_ == 0; });
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& [id, thread] : threads) thread.join();
}

void WorkerPool::JoinFinishedLocked(std::vector<std::thread>& out) {
  for (auto id : finished_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  finished_.clear();
}

void WorkerPool::Submit(std::function<void()> task) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu_);
    JoinFinishedLocked(done);
    tasks_.push_back(std::move(task));
    // Finished workers were joined above, so every thread left is alive.
    if (idle_workers_ < static_cast<int>(tasks_.size()) && threads_.size() < max_threads_) {
      std::thread thread([this] { Work(); });
      auto id = thread.get_id();
      threads_.emplace(id, std::move(thread));
    }
  }
  wake_.notify_one();
  for (auto& thread : done) thread.join();
}

void WorkerPool::WaitIdle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return tasks_.empty() && busy_workers_ == 0; });
}

size_t WorkerPool::Threads() {
  std::vector<std::thread> done;
  size_t count;
  {
    std::lock_guard lock(mu_);
    JoinFinishedLocked(done);
    count = threads_.size();
  }
  for (auto& thread : done) thread.join();
  return count;
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_workers_;
    bool woke = wake_.wait_for(lock, idle_exit_, [&] { return stopping_ || !tasks_.empty(); });
    --idle_workers_;
    if (tasks_.empty()) {
      if (stopping_ || !woke) break;
      continue;
    }
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    ++busy_workers_;
    lock.unlock();
    // A task's exception is logged and dropped: the worker goes on to the next one.
    (void)Guarded("worker task", task);
    task = nullptr;
    lock.lock();
    --busy_workers_;
    if (tasks_.empty() && busy_workers_ == 0) idle_.notify_all();
  }
  if (!stopping_) finished_.push_back(std::this_thread::get_id());
}

}  // namespace tovik
