/*
 * Checks how contexts end, what they inherit and how sleeps and registrations react. Deadline
 * steps run on a ManualClock moved by hand, so they need no real waiting; the extreme times and
 * the cancellation from another thread use the system clock.
 */
#include "base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/testing/manual_clock.hpp"
#include "base/timer.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenNotParents) {
  Context root = Context::Background().WithCancel();
  Context child = root.WithCancel();
  Context grandchild = child.WithValue("k", 1);
  child.Cancel();
  EXPECT_FALSE(root.Err());
  EXPECT_TRUE(Is(child.Err(), ErrCancelled));
  // The grandchild was made by WithValue, which shows that a context made only to carry a value
  // still ends with its parent.
  EXPECT_TRUE(Is(grandchild.Err(), ErrCancelled));
  // A child made after its parent ended starts ended.
  EXPECT_TRUE(child.WithCancel().Done());
}

TEST(Context, DeadlineEndsTheContextAndRunsCallbacks) {
  auto clock = std::make_shared<ManualClock>();
  Context ctx = Context::Background(clock).WithTimeout(20ms);
  std::atomic<bool> called = false;
  auto reg = ctx.OnDone([&] { called = true; });
  std::atomic<bool> slept = true;
  clock->Go([&] { slept = ctx.Clock().Sleep(10s, ctx); });
  // The timeout is 20 ms, so 19 must leave the context running and one more must end it, cutting
  // the 10 s sleep short.
  clock->Advance(19ms);
  EXPECT_FALSE(ctx.Done());
  clock->Advance(1ms);
  EXPECT_FALSE(slept);
  EXPECT_TRUE(Is(ctx.Err(), ErrDeadlineExceeded));
  EXPECT_TRUE(called);
}

TEST(Context, EveryContextOfATreeKeepsItsRootsClock) {
  auto clock = std::make_shared<ManualClock>();
  Context root = Context::Background(clock);
  for (const Context& ctx : {root, root.WithCancel().WithValue("k", 1), root.Detached(),
                             root.WithTimeout(1s).WithCancel()}) {
    // Compares addresses: another clock showing the same time would not do.
    EXPECT_EQ(&ctx.Clock(), clock.get());
  }
  EXPECT_EQ(&Context::Background().Clock(), SystemClock().get());
  // A deadline is on the root's clock: it has not come while that clock stands still.
  EXPECT_EQ(root.WithTimeout(1s).Deadline(), clock->Now() + 1s);
}

// Times from pages and the bus are clamped to the duration's ends and must not overflow when
// added to the clock.
TEST(Context, ExtremeTimesSaturate) {
  using D = Duration;
  using P = TimePoint;
  Context never = Context::Background().WithDeadline(P::max());
  EXPECT_FALSE(never.Err());
  // The wake-up time is already past and the context has not ended, so the sleep counts as
  // complete and gives true.
  EXPECT_TRUE(never.Clock().Sleep(D::min(), never));
  EXPECT_TRUE(never.Clock().Sleep(D::zero(), never));

  // WithDeadline returns an ended child before it computes deadline - now, which would overflow
  // for P::min() on a clock past zero.
  Context past = Context::Background().WithDeadline(P::min());
  EXPECT_TRUE(Is(past.Err(), ErrDeadlineExceeded));
  // Sleep checks the context first, so even the longest delay returns at once.
  EXPECT_FALSE(past.Clock().Sleep(D::max(), past));

  Context endless = Context::Background().WithTimeout(D::max());
  EXPECT_FALSE(endless.Err());
  // The sum of now and D::max() is held at the clock's end instead of wrapping into the past,
  // which would have ended the context at once.
  EXPECT_EQ(endless.Deadline(), P::max());
  Context expired = Context::Background().WithTimeout(D::min());
  EXPECT_TRUE(Is(expired.Err(), ErrDeadlineExceeded));

  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_FALSE(cancelled.Clock().Sleep(D::max(), cancelled));
  EXPECT_TRUE(cancelled.WithTimeout(D::max()).Done());

  Timer far(D::max(), [] {});
  // True shows the timer was still pending; a wrapped due time would have made it run at once.
  EXPECT_TRUE(far.Stop());
}

TEST(Context, DetachedKeepsValuesAndDropsCancellation) {
  Context ctx = Context::Background().WithValue("window", std::string("drop")).WithCancel();
  Context detached = ctx.Detached();
  ctx.Cancel();
  EXPECT_FALSE(detached.Err());
  // The value sits two states above the detached context, so the lookup walks through the
  // cancelled one to reach it.
  ASSERT_NE(detached.Value("window"), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*detached.Value("window")), "drop");
  EXPECT_EQ(detached.Value("other"), nullptr);
}

TEST(Context, RemovedRegistrationNeverRuns) {
  Context ctx = Context::Background().WithCancel();
  bool called = false;
  {
    // The registration dies with this scope, before Cancel, and takes its callback with it.
    auto reg = ctx.OnDone([&] { called = true; });
  }
  ctx.Cancel();
  EXPECT_FALSE(called);
  // Registering on an ended context runs at once.
  auto late = ctx.OnDone([&] { called = true; });
  EXPECT_TRUE(called);
}

TEST(Context, ASleepEndsWhenItsContextIsCancelledFromAnotherThread) {
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] { ctx.Cancel(); });
  // The cancel may land before the sleep begins, while it registers or while it waits; each order
  // must give false, well before the 60 s are over.
  EXPECT_FALSE(ctx.Clock().Sleep(60s, ctx));
  canceller.join();
  // Returns at once, since the context has already ended.
  ctx.Wait();
  EXPECT_TRUE(Context::Background().Clock().Sleep(1ms, Context::Background()));
}

}  // namespace
}  // namespace tovik
