#include "base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/testing/eventually.hpp"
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
  EXPECT_TRUE(Is(grandchild.Err(), ErrCancelled));
  // A child made after its parent ended starts ended.
  EXPECT_TRUE(child.WithCancel().Done());
}

TEST(Context, DeadlineEndsTheContextAndRunsCallbacks) {
  Context ctx = Context::Background().WithTimeout(20ms);
  std::atomic<bool> called = false;
  auto reg = ctx.OnDone([&] { called = true; });
  EXPECT_TRUE(ctx.WaitFor(10s));
  EXPECT_TRUE(Is(ctx.Err(), ErrDeadlineExceeded));
  EXPECT_TRUE(test::Eventually([&] { return called.load(); }));
}

// Times from pages and the bus are clamped to the duration's ends and must not overflow when
// added to the clock.
TEST(Context, ExtremeTimesSaturate) {
  using D = Context::Clock::duration;
  using P = Context::Clock::time_point;
  Context never = Context::Background().WithDeadline(P::max());
  EXPECT_FALSE(never.Err());
  EXPECT_FALSE(never.WaitFor(D::min()));
  EXPECT_FALSE(never.WaitFor(D::zero()));

  Context past = Context::Background().WithDeadline(P::min());
  EXPECT_TRUE(Is(past.Err(), ErrDeadlineExceeded));
  EXPECT_TRUE(past.WaitFor(D::max()));

  Context endless = Context::Background().WithTimeout(D::max());
  EXPECT_FALSE(endless.Err());
  EXPECT_EQ(endless.Deadline(), P::max());
  Context expired = Context::Background().WithTimeout(D::min());
  EXPECT_TRUE(Is(expired.Err(), ErrDeadlineExceeded));

  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_TRUE(cancelled.WaitFor(D::max()));
  EXPECT_TRUE(cancelled.WithTimeout(D::max()).Done());

  Timer far(D::max(), [] {});
  EXPECT_TRUE(far.Stop());
}

TEST(Context, DetachedKeepsValuesAndDropsCancellation) {
  Context ctx = Context::Background().WithValue("window", std::string("drop")).WithCancel();
  Context detached = ctx.Detached();
  ctx.Cancel();
  EXPECT_FALSE(detached.Err());
  ASSERT_NE(detached.Value("window"), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*detached.Value("window")), "drop");
  EXPECT_EQ(detached.Value("other"), nullptr);
}

TEST(Context, RemovedRegistrationNeverRuns) {
  Context ctx = Context::Background().WithCancel();
  bool called = false;
  {
    auto reg = ctx.OnDone([&] { called = true; });
  }
  ctx.Cancel();
  EXPECT_FALSE(called);
  // Registering on an ended context runs at once.
  auto late = ctx.OnDone([&] { called = true; });
  EXPECT_TRUE(called);
}

TEST(Context, WaitForReturnsWhenCancelledFromAnotherThread) {
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] { ctx.Cancel(); });
  EXPECT_TRUE(ctx.WaitFor(60s));
  canceller.join();
  EXPECT_FALSE(Context::Background().WaitFor(1ms));
}

}  // namespace
}  // namespace tovik
