/*
 * Checks ManualClock to the millisecond with timers, tasks, a plain thread, contexts and spent
 * sleeps. Where a task is started by Go, Settle first brings it to its sleep; the plain thread is
 * awaited by polling Sleepers, because the clock does not wait for it. What another thread writes
 * is atomic or read under a mutex.
 */
#include "base/testing/manual_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/eventually.hpp"

namespace tovik {
namespace {

using std::chrono::milliseconds;

TEST(ManualClock, TimersFireInTheOrderTheyFallDue) {
  ManualClock clock;
  std::vector<std::string> fired;
  // Armed first but due last, so the order of firing can't come from the order of arming.
  auto late = clock.After(milliseconds(30), [&] { fired.push_back("late"); });
  auto early = clock.After(milliseconds(10), [&] { fired.push_back("early"); });
  auto stopped = clock.After(milliseconds(20), [&] { fired.push_back("stopped"); });
  EXPECT_TRUE(stopped->Stop());
  // The first Stop disarmed it, so the second finds nothing pending.
  EXPECT_FALSE(stopped->Stop());
  // One millisecond short of the 30 that `late` needs.
  clock.Advance(milliseconds(29));
  EXPECT_EQ(fired, std::vector<std::string>{"early"});
  clock.Advance(milliseconds(1));
  EXPECT_EQ(fired, (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST(ManualClock, ResetRestartsFromNowAndRearmsAFiredTimer) {
  ManualClock clock;
  int fired = 0;
  auto timer = clock.After(milliseconds(100), [&] { ++fired; });
  clock.Advance(milliseconds(90));
  // Now due at 90 + 100 = 190: the advance to 180 must not fire it, and the next 10 ms must.
  EXPECT_TRUE(timer->Reset(milliseconds(100)));
  clock.Advance(milliseconds(90));
  EXPECT_EQ(fired, 0);
  clock.Advance(milliseconds(10));
  EXPECT_EQ(fired, 1);
  // False because the timer has already fired, yet it is armed again, for 195.
  EXPECT_FALSE(timer->Reset(milliseconds(5)));
  clock.Advance(milliseconds(5));
  EXPECT_EQ(fired, 2);
}

TEST(ManualClock, DestroyedTimerNeverFires) {
  ManualClock clock;
  int fired = 0;
  // The returned timer is a temporary, destroyed at the end of this statement, and its destructor
  // disarms it.
  clock.After(milliseconds(1), [&] { ++fired; });
  clock.Advance(milliseconds(5));
  EXPECT_EQ(fired, 0);
}

TEST(ManualClock, TimerArmedByATimerFiresWithinTheSameAdvance) {
  ManualClock clock;
  std::vector<TimePoint> at;
  std::unique_ptr<ClockTimer> second;
  auto first = clock.After(milliseconds(10), [&] {
    at.push_back(clock.Now());
    // During the callback the clock stands at 10, not at the target of 50, so this one falls due
    // at 20.
    second = clock.After(milliseconds(10), [&] { at.push_back(clock.Now()); });
  });
  const TimePoint start = clock.Now();
  clock.Advance(milliseconds(50));
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0] - start, milliseconds(10));
  EXPECT_EQ(at[1] - start, milliseconds(20));
  EXPECT_EQ(clock.Now() - start, milliseconds(50));
}

// A task that sleeps in steps runs each step exactly when time reaches it.
TEST(ManualClock, SleepersWakeStepByStep) {
  ManualClock clock;
  std::mutex mu;
  std::vector<int> steps;
  const Context ctx = Context::Background();
  clock.Go([&] {
    for (int i = 1; i <= 3; ++i) {
      if (!clock.Sleep(milliseconds(20), ctx)) return;
      std::lock_guard lock(mu);
      steps.push_back(i);
    }
  });
  auto seen = [&] {
    std::lock_guard lock(mu);
    return steps;
  };
  clock.Settle();
  EXPECT_TRUE(seen().empty());
  // The first sleep ends at 20, so 19 leaves it one millisecond short.
  clock.Advance(milliseconds(19));
  EXPECT_TRUE(seen().empty());
  clock.Advance(milliseconds(1));
  EXPECT_EQ(seen(), std::vector<int>{1});
  // Covers the sleeps ending at 40 and 60. The clock waits at 40 for the task to sleep again; if
  // it went straight on to 60, the third sleep would start there and end at 80.
  clock.Advance(milliseconds(40));
  EXPECT_EQ(seen(), (std::vector<int>{1, 2, 3}));
}

TEST(ManualClock, EndedContextWakesASleeperWithFalse) {
  auto clock = std::make_unique<ManualClock>();
  const Context ctx = Context::Background().WithCancel();
  std::atomic<int> answer = -1;
  // The hour never passes in this test, so only the context can end the sleep; -1 stands for no
  // answer yet.
  clock->Go([&] { answer = clock->Sleep(std::chrono::hours(1), ctx) ? 1 : 0; });
  clock->Settle();
  EXPECT_EQ(answer, -1);
  ctx.Cancel();
  // The context has already ended, so this returns at once on the test's own thread, with nobody
  // moving the clock.
  EXPECT_FALSE(clock->Sleep(milliseconds(1), ctx));
  // Destroying the clock waits for its tasks, which end without time moving.
  clock.reset();
  EXPECT_EQ(answer, 0);
}

// A thread of its own (no task of Go) wakes when time reaches it; the clock does not wait for it.
TEST(ManualClock, AnotherThreadSleepsUntilTimeReachesIt) {
  ManualClock clock;
  std::atomic<bool> woke = false;
  std::thread sleeper([&] { woke = clock.Sleep(milliseconds(100), Context::Background()); });
  // The thread must be asleep before the clock moves, or its 100 ms would count from a later time
  // and the advances below would not reach its end.
  ASSERT_TRUE(test::Eventually([&] { return clock.Sleepers() == 1; }));
  clock.Advance(milliseconds(99));
  EXPECT_EQ(clock.Sleepers(), 1u);
  clock.Advance(milliseconds(1));
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.Sleepers(), 0u);
}

TEST(ManualClock, WallTimeMovesWithTheSteadyTime) {
  ManualClock clock;
  const WallTime wall = clock.WallNow();
  const TimePoint steady = clock.Now();
  // The wall clock starts on a whole second, so no stray milliseconds show.
  EXPECT_EQ(UnixMillis(wall) % 1000, 0);
  clock.Advance(milliseconds(1500));
  EXPECT_EQ(clock.WallNow() - wall, milliseconds(1500));
  EXPECT_EQ(clock.Now() - steady, milliseconds(1500));
}

// Spent sleeps move the clock at once, firing what falls due on the way; each is recorded.
TEST(ManualClock, SpentSleepsMoveTheClockByTheirLength) {
  auto clock = std::make_shared<ManualClock>();
  clock->SpendSleeps();
  int fired = 0;
  auto timer = clock->After(milliseconds(150), [&] { ++fired; });
  const TimePoint start = clock->Now();
  EXPECT_TRUE(clock->Sleep(milliseconds(100), Context::Background()));
  EXPECT_EQ(fired, 0);
  // Moves the clock from 100 to 200, past the timer due at 150.
  EXPECT_TRUE(clock->Sleep(milliseconds(100), Context::Background()));
  EXPECT_EQ(fired, 1);
  // A sleep of zero succeeds without moving time, but is still recorded.
  EXPECT_TRUE(clock->Sleep(milliseconds(0), Context::Background()));
  EXPECT_EQ(clock->Now() - start, milliseconds(200));

  // A deadline on the clock that comes during a sleep ends it.
  const Context limited = Context::Background(clock).WithTimeout(milliseconds(50));
  // The sleep would run from 200 to 300 and the deadline falls at 250. The clock still goes on to
  // 300, and the answer is false because the context ended on the way.
  EXPECT_FALSE(clock->Sleep(milliseconds(100), limited));
  EXPECT_TRUE(Is(limited.Err(), ErrDeadlineExceeded));
  // Refused at once, since the context is over, but listed below as the fifth sleep asked.
  EXPECT_FALSE(clock->Sleep(milliseconds(100), limited));
  EXPECT_EQ(clock->SleepsAsked(),
            (std::vector<Duration>{milliseconds(100), milliseconds(100), milliseconds(0),
                                   milliseconds(100), milliseconds(100)}));
}

}  // namespace
}  // namespace tovik
