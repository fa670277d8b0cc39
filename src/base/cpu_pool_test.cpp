/*
 * Checks that the pool reaches its limit without passing it, for one submitter and for two jobs at
 * once, and that ForEach covers its indices and respects a cancelled context. Crowd makes the
 * concurrency certain rather than a matter of timing: its tasks hold each other until enough run
 * together, so a pool that ran too few would hang.
 */
#include "base/cpu_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik {
namespace {

// A view that allows `threads` at once.
std::function<CoreView()> Allowing(unsigned threads) {
  // With no load, ThreadsFor returns `threads` itself: for 3, idle is 3 and the clamp to 2..3
  // keeps it.
  return [threads] { return CoreView{.usable = threads, .online = threads, .load = 0}; };
}

// Tasks that block until `allowed` of them run at once, recording the most seen running.
struct Crowd {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  int most = 0;
  int ran = 0;
  bool open = false;

  void Task(int allowed) {
    std::unique_lock lock(mu);
    most = std::max(most, ++running);
    if (running == allowed) open = true;
    cv.notify_all();
    // `open` is never reset, so tasks after the first full group pass straight through.
    cv.wait(lock, [&] { return open; });
    --running;
    ++ran;
  }
};

TEST(CPUPool, RunsNoMoreAtOnceThanTheViewAllows) {
  Crowd crowd;
  {
    // The pool's destructor drains the queue and joins at the end of this scope, so the counts are
    // final when read.
    CPUPool pool(Allowing(3));
    for (int i = 0; i < 12; ++i) pool.Submit([&] { crowd.Task(3); });
  }
  EXPECT_EQ(crowd.ran, 12);
  EXPECT_EQ(crowd.most, 3);
}

TEST(CPUPool, ConcurrentJobsShareTheLimit) {
  Crowd crowd;
  CPUPool pool(Allowing(2));
  auto job = [&] { pool.ForEach(Context::Background(), 6, [&](size_t) { crowd.Task(2); }); };
  // Each job submits two runners, so four compete for two slots.
  std::thread first(job), second(job);
  first.join();
  second.join();
  EXPECT_EQ(crowd.ran, 12);
  EXPECT_EQ(crowd.most, 2);
}

TEST(CPUPool, ForEachRunsEveryIndexOnce) {
  CPUPool pool(Allowing(4));
  std::vector<std::atomic<int>> seen(100);
  pool.ForEach(Context::Background(), seen.size(), [&](size_t i) { ++seen[i]; });
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << i;
}

TEST(CPUPool, ForEachStartsNothingAfterTheContextEnded) {
  CPUPool pool(Allowing(4));
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  std::atomic<int> ran = 0;
  pool.ForEach(ctx, 10, [&](size_t) { ++ran; });
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace tovik
