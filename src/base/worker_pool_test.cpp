#include "base/worker_pool.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tovik {
namespace {

// Tasks that block until the test lets them go, and count how many have started.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool open = false;

  std::function<void()> Task() {
    return [this] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
    };
  }
  void WaitStarted(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= n; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(WorkerPool, PastTheCapTasksQueueInArrivalOrder) {
  Gate gate;
  {
    WorkerPool pool(std::chrono::seconds(30), 2);
    for (int i = 0; i < 6; ++i) pool.Submit(gate.Task());
    gate.WaitStarted(2);
    EXPECT_EQ(pool.Threads(), 2u);
    gate.Open();
    pool.WaitIdle();
    EXPECT_EQ(gate.started, 6);
    EXPECT_EQ(pool.Threads(), 2u);
  }
  // With one worker the queue's order is the order the tasks ran in.
  WorkerPool pool(std::chrono::seconds(30), 1);
  Gate first;
  std::mutex mu;
  std::vector<int> order;
  pool.Submit(first.Task());
  first.WaitStarted(1);
  for (int i = 1; i <= 4; ++i) {
    pool.Submit([&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
    });
  }
  EXPECT_EQ(pool.Threads(), 1u);
  first.Open();
  pool.WaitIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tovik
