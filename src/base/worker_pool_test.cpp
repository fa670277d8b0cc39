#include "base/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "base/context.hpp"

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

TEST(WorkerPool, StopWaitsForTasksThatEndInTimeAndRunsWhatIsQueued) {
  WorkerPool pool(std::chrono::seconds(30), 1);
  Context root = Context::Background().WithCancel();
  std::atomic<int> ran = 0;
  // Each task ends once the context does; the last one was queued behind the others.
  for (int i = 0; i < 3; ++i) {
    pool.Submit(
        [&, root] {
          root.Wait();
          ++ran;
        },
        "listing");
  }
  root.Cancel();
  EXPECT_EQ(pool.Stop(std::chrono::minutes(10)), std::vector<std::string>{});
  EXPECT_EQ(ran.load(), 3);
}

TEST(WorkerPool, StopLeavesATaskThatIgnoresItsContextAndDropsTheQueue) {
  Gate gate;
  std::promise<void> ended;
  std::atomic<bool> queued_ran = false;
  {
    WorkerPool pool(std::chrono::seconds(30), 1);
    Context root = Context::Background().WithCancel();
    pool.Submit(
        [&, task = gate.Task()] {
          task();
          ended.set_value();
        },
        "stuck");
    gate.WaitStarted(1);
    pool.Submit([&] { queued_ran = true; }, "queued");
    root.Cancel();
    EXPECT_EQ(pool.Stop(std::chrono::milliseconds(20)),
              (std::vector<std::string>{"stuck", "queued"}));
    // Taken no more, and a second stop has nothing left to say.
    pool.Submit([&] { queued_ran = true; }, "late");
    EXPECT_EQ(pool.Stop(std::chrono::milliseconds(0)), std::vector<std::string>{});
    // What was submitted through the pool's submitter after the stop is dropped too.
    auto submit = pool.Submitter("later");
    submit([&] { queued_ran = true; });
  }
  // The pool is gone; the task left running ends on its own thread.
  gate.Open();
  ended.get_future().wait();
  EXPECT_FALSE(queued_ran.load());
}

}  // namespace
}  // namespace tovik
