/*
 * Runs queued tasks on worker threads, holding the number running below a limit that Submit
 * refreshes from the current core view. The queue, the counters and the thread list sit in State
 * under one mutex, and one condition variable signals every change the workers wait for. ForEach
 * is built on Submit: its runners draw indices from a shared counter.
 */
#include "base/cpu_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik {

struct CPUPool::State {
  std::function<CoreView()> read_view;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;
  size_t limit = 1;
  size_t running = 0;
  size_t idle = 0;
  bool stopping = false;

  void Work() {
    std::unique_lock lock(mu);
    for (;;) {
      ++idle;
      // While stopping, queued tasks still run under the limit; workers leave once the queue is
      // empty.
      cv.wait(lock,
              [&] { return (!queue.empty() && running < limit) || (stopping && queue.empty()); });
      --idle;
      if (queue.empty()) return;
      std::function<void()> task = std::move(queue.front());
      queue.pop_front();
      ++running;
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes before the next one starts
      lock.lock();
      --running;
      // The freed slot may let a waiting worker start.
      cv.notify_all();
    }
  }
};

CPUPool::CPUPool(std::function<CoreView()> read_view) : state_(std::make_unique<State>()) {
  state_->read_view = std::move(read_view);
}

CPUPool::~CPUPool() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    state_->cv.notify_all();
  }
  // Joined with the mutex released, since workers need it to finish.
  for (std::thread& t : state_->threads) t.join();
}

CPUPool& CPUPool::Shared() {
  static CPUPool pool;
  return pool;
}

size_t CPUPool::Limit() { return ThreadsFor(state_->read_view()); }

void CPUPool::Submit(std::function<void()> task) {
  // Taken before locking, so the view is read without holding up the workers.
  const size_t limit = Limit();
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  s.limit = limit;
  s.queue.push_back(std::move(task));
  // Workers stay once made, at most as many as the largest limit seen.
  if (s.idle == 0 && s.threads.size() < limit) s.threads.emplace_back([&s] { s.Work(); });
  s.cv.notify_all();
}

void CPUPool::ForEach(const Context& ctx, size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  const size_t runners = std::min(count, Limit());
  std::atomic<size_t> next = 0;
  std::latch ended(static_cast<std::ptrdiff_t>(runners));
  for (size_t r = 0; r < runners; ++r) {
    Submit([&] {
      // Each index is handed out once; a runner that starts late finds the counter past `count`
      // and just counts down.
      for (size_t i; !ctx.Done() && (i = next++) < count;) work(i);
      ended.count_down();
    });
  }
  // The runners use this frame's locals by reference, so it must outlast them all.
  ended.wait();
}

}  // namespace tovik
