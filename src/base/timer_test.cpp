/*
 * Tests Timer together with WorkerPool and RunOnce, using real threads and short real delays.
 * Timer tests wait on a future or poll with Eventually for a firing, and sleep past the due time
 * to show that nothing more happens. The pool tests submit tasks that block or finish quickly.
 */
#include "base/timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "base/run_once.hpp"
#include "base/testing/eventually.hpp"
#include "base/worker_pool.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(Timer, FiresOnceUnlessStopped) {
  std::promise<std::thread::id> fired;
  Timer timer(5ms, [&] { fired.set_value(std::this_thread::get_id()); });
  auto future = fired.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
  // The timer thread clears the slot before it submits the callback, so once `fired` is set Stop
  // finds nothing pending.
  EXPECT_FALSE(timer.Stop());

  std::atomic<int> count = 0;
  Timer stopped(50ms, [&] { ++count; });
  EXPECT_TRUE(stopped.Stop());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count, 0);
}

TEST(Timer, ResetMovesTheFiringAndFiresOnce) {
  std::atomic<int> count = 0;
  Timer timer(1h, [&] { ++count; });
  EXPECT_TRUE(timer.Reset(1ms));
  EXPECT_TRUE(test::Eventually([&] { return count > 0; }));
  // Leaves time for a second firing to show in `count`.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(count, 1);
}

TEST(Timer, AStoppedOrFiredTimerIsNoLongerArmed) {
  // The count covers the whole process, so the checks compare with this starting value.
  const size_t before = ArmedTimers();
  {
    // As every page request's deadlines are: armed, then stopped long before their time.
    std::vector<std::unique_ptr<Timer>> deadlines;
    for (int i = 0; i < 100; ++i) deadlines.push_back(std::make_unique<Timer>(1h, [] {}));
    EXPECT_EQ(ArmedTimers(), before + 100);
    for (int i = 0; i < 50; ++i) deadlines[i]->Stop();
    EXPECT_EQ(ArmedTimers(), before + 50);
    EXPECT_TRUE(deadlines[50]->Reset(2h));
    EXPECT_EQ(ArmedTimers(), before + 50);
  }
  // The 50 timers still pending were stopped by their destructors.
  EXPECT_EQ(ArmedTimers(), before);
  std::atomic<bool> fired = false;
  Timer soon(1ms, [&] { fired = true; });
  ASSERT_TRUE(test::Eventually([&] { return fired.load(); }));
  EXPECT_EQ(ArmedTimers(), before);
}

TEST(WorkerPool, GrowsSoASlowTaskBlocksNobody) {
  WorkerPool pool;
  std::promise<void> release;
  auto gate = release.get_future().share();
  // Holds one worker until `release`, so the second task can finish only on another.
  pool.Submit([gate] { gate.wait(); });
  std::promise<void> second;
  pool.Submit([&] { second.set_value(); });
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
  release.set_value();
  pool.WaitIdle();
}

TEST(WorkerPool, IdleWorkersLeaveAndNewOnesCome) {
  WorkerPool pool(1ms);
  std::atomic<int> done = 0;
  for (int round = 0; round < 3; ++round) {
    pool.Submit([&] { ++done; });
    pool.WaitIdle();
    // Longer than the 1ms idle limit, so the next round usually needs a new worker.
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(done, 3);
}

TEST(RunOnce, RunsOnlyTheFirstTime) {
  int runs = 0;
  RunOnce once([&] { ++runs; });
  std::thread a([&] { once(); });
  once();
  a.join();
  once();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tovik
