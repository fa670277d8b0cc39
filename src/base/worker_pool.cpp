/*
 * Runs tasks on threads that are started on demand and leave after a time without work. The queue,
 * the thread map and the counters sit in one State under `mu`, which the pool, its submitters and
 * each worker own together. Submit queues a task and may start a worker; Work takes tasks in order
 * and runs them without the lock. A worker that leaves on its own puts its id in `finished`, and a
 * later Submit or Threads call joins it.
 */
#include "base/worker_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/guard.hpp"

namespace tovik {

// Shared with every worker, so a worker left running by Stop never outlives what it uses.
struct WorkerPool::State : std::enable_shared_from_this<State> {
  struct Task {
    std::function<void()> fn;
    std::string name;
  };

  State(std::chrono::milliseconds idle, size_t max) : idle_exit(idle), max_threads(max) {}

  void Submit(Task task);
  void Work();
  void JoinFinishedLocked(std::vector<std::thread>& out);

  const std::chrono::milliseconds idle_exit;
  const size_t max_threads;
  std::mutex mu;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Task> tasks;
  std::map<std::thread::id, std::thread> threads;
  // The name of the task each busy worker runs.
  std::map<std::thread::id, std::string> running;
  std::vector<std::thread::id> finished;
  int idle_workers = 0;
  bool stopping = false;
};

// At least one thread, or queued tasks would never run.
WorkerPool::WorkerPool(std::chrono::milliseconds idle_exit, size_t max_threads)
    : state_(std::make_shared<State>(idle_exit, std::max<size_t>(max_threads, 1))) {}

WorkerPool::~WorkerPool() {
  State& s = *state_;
  std::map<std::thread::id, std::thread> threads;
  {
    std::unique_lock lock(s.mu);
    if (s.stopping) return;
    s.idle.wait(lock, [&] { return s.tasks.empty() && s.running.empty(); });
    s.stopping = true;
    // Taken out under the lock but joined after it, as a worker needs `mu` to see `stopping` and
    // leave.
    threads.swap(s.threads);
  }
  s.wake.notify_all();
  for (auto& [id, thread] : threads) thread.join();
}

std::vector<std::string> WorkerPool::Stop(std::chrono::milliseconds limit) {
  State& s = *state_;
  std::vector<std::string> left;
  std::set<std::thread::id> busy;
  std::deque<State::Task> dropped;
  std::map<std::thread::id, std::thread> threads;
  {
    std::unique_lock lock(s.mu);
    if (s.stopping) return left;
    s.idle.wait_for(lock, limit, [&] { return s.tasks.empty() && s.running.empty(); });
    s.stopping = true;
    for (const auto& [id, name] : s.running) {
      busy.insert(id);
      left.push_back(name);
    }
    for (const State::Task& task : s.tasks) left.push_back(task.name);
    dropped.swap(s.tasks);
    threads.swap(s.threads);
  }
  s.wake.notify_all();
  // Destroying a task runs the destructors of what it captured, so it happens without the lock,
  // which they might need.
  dropped.clear();
  for (auto& [id, thread] : threads) {
    // A busy worker may take any time to end, so it is let go; it gives up its share of State when
    // it does.
    if (busy.contains(id)) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  return left;
}

void WorkerPool::State::JoinFinishedLocked(std::vector<std::thread>& out) {
  for (auto id : finished) {
    auto it = threads.find(id);
    if (it == threads.end()) continue;
    out.push_back(std::move(it->second));
    threads.erase(it);
  }
  finished.clear();
}

void WorkerPool::Submit(std::function<void()> task, std::string name) {
  state_->Submit({std::move(task), std::move(name)});
}

// The returned function holds State, not the pool, so it may be called after the pool is gone; the
// task is then dropped.
WorkerPool::Executor WorkerPool::Submitter(std::string name) {
  return [state = state_, name = std::move(name)](std::function<void()> task) {
    state->Submit({std::move(task), name});
  };
}

void WorkerPool::State::Submit(Task task) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu);
    // After Stop the task is dropped: destroyed on the way out, once the lock is gone.
    if (!stopping) {
      JoinFinishedLocked(done);
      // Queued first so that the size counts it: with no idle worker and one task, 0 < 1 starts a
      // thread.
      tasks.push_back(std::move(task));
      // Finished workers were joined above, so every thread left is alive.
      if (idle_workers < static_cast<int>(tasks.size()) && threads.size() < max_threads) {
        std::thread thread([self = shared_from_this()] { self->Work(); });
        // The new worker blocks on `mu` until Submit lets go, so its entry is in the map before it
        // can finish.
        auto id = thread.get_id();
        threads.emplace(id, std::move(thread));
      }
    }
  }
  wake.notify_one();
  for (auto& thread : done) thread.join();
}

// A task must not call this on its own pool: its entry in `running` would keep the wait from
// ending.
void WorkerPool::WaitIdle() {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  s.idle.wait(lock, [&] { return s.tasks.empty() && s.running.empty(); });
}

size_t WorkerPool::Threads() {
  State& s = *state_;
  std::vector<std::thread> done;
  size_t count;
  {
    std::lock_guard lock(s.mu);
    s.JoinFinishedLocked(done);
    count = s.threads.size();
  }
  for (auto& thread : done) thread.join();
  return count;
}

void WorkerPool::State::Work() {
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(mu);
  for (;;) {
    ++idle_workers;
    // False when `idle_exit` has passed with nothing to do.
    bool woke = wake.wait_for(lock, idle_exit, [&] { return stopping || !tasks.empty(); });
    --idle_workers;
    if (tasks.empty()) {
      if (stopping || !woke) break;
      continue;
    }
    Task task = std::move(tasks.front());
    tasks.pop_front();
    running.emplace(self, std::move(task.name));
    lock.unlock();
    // A task's exception is logged and dropped: the worker goes on to the next one.
    (void)Guarded("worker task", task.fn);
    // Frees the captures before the task leaves `running`, so they are gone when WaitIdle returns.
    task.fn = nullptr;
    lock.lock();
    running.erase(self);
    if (tasks.empty() && running.empty()) idle.notify_all();
  }
  // Once stopping, whoever set the flag has taken the thread objects and joins or detaches them.
  if (!stopping) finished.push_back(self);
}

}  // namespace tovik
