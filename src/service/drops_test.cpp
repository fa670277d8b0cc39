/*
 * Checks marker parsing and the drop registry's waiting, expiry, eviction and separation by
 * window. Most timing runs on a manual clock, so deadlines are crossed by Advance and not by
 * sleeping. Tests of waiting run Resolve on a second thread through a helper and act once its
 * timer is pending; tests of what is held use a zero wait, which makes Resolve answer at once.
 */
#include "service/drops.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/testing/eventually.hpp"
#include "base/testing/manual_clock.hpp"

namespace tovik::service {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(Drops, ParsesOnlyWellFormedMarkers) {
  struct Case {
    std::string text;
    bool ok;
    std::string id;
    size_t index;
  } cases[] = {
      {"tovik-drop:1/0", true, "1", 0},
      {"tovik-drop:12/34", true, "12", 34},
      {"tovik-drop:a/b/1", false, "", 0},
      {"tovik-drop:/1", false, "", 0},
      {"tovik-drop:1", false, "", 0},
      {"tovik-drop:1/", false, "", 0},
      {"tovik-drop:1/-1", false, "", 0},
      {"tovik-drop:1/+1", false, "", 0},
      {"other:1/0", false, "", 0},
      {"tovik-drop:", false, "", 0},
      {"tovik-drop:1/99999999999999999999999", false, "", 0},
  };
  // ASSERT stops at the first case with the wrong verdict and prints its text; id and index are
  // compared just for accepted markers.
  for (const auto& c : cases) {
    auto m = parseMarker(c.text);
    ASSERT_EQ(m.has_value(), c.ok) << c.text;
    if (m) {
      EXPECT_EQ(m->id, c.id);
      EXPECT_EQ(m->index, c.index);
    }
  }
}

// Time never moves here: whatever is answered is answered without waiting.
TEST(Drops, AnswersAtOnceWhatCanBeAnswered) {
  auto clock = std::make_shared<ManualClock>();
  Drops drops(5s, clock);
  drops.Add("drop", "1", {"/a", "/b"});
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {}), Strings{});
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop",
                          {"tovik-drop:1/1", "tovik-drop:1/2", "nonsense", "tovik-drop:1/0"}),
            (Strings{"/b", "", "", "/a"}));
  // No timer was left pending, which fits with the bad index and the malformed text being settled
  // without a wait.
  EXPECT_EQ(clock->PendingTimers(), 0u);
}

// A Resolve on a thread of its own, once it waits.
std::future<Strings> Waiting(ManualClock& clock, Drops& drops, const Context& ctx,
                             std::string marker) {
  // The context and marker are copied into the task, while the registry is held by reference and
  // must outlive the future.
  auto answer = std::async(std::launch::async,
                           [&drops, ctx, marker] { return drops.Resolve(ctx, "drop", {marker}); });
  // Advancing the clock before the timer exists would start the wait from the later time, so the
  // caller goes on once exactly one timer is pending.
  EXPECT_TRUE(test::Eventually([&] { return clock.PendingTimers() == 1; }));
  return answer;
}

TEST(Drops, WaitsForALateDropAndGivesUpAfterTheWait) {
  auto clock = std::make_shared<ManualClock>();
  Drops drops(2s, clock);
  auto late = Waiting(*clock, drops, Context::Background(), "tovik-drop:7/0");
  // One millisecond short of the 2 s wait, so the drop still counts.
  clock->Advance(1999ms);
  drops.Add("drop", "7", {"/late"});
  EXPECT_EQ(late.get(), Strings{"/late"});

  Drops short_wait(50ms, clock);
  short_wait.Add("settings", "1", {"/x"});  // another window's drop is never found
  auto never = Waiting(*clock, short_wait, Context::Background(), "tovik-drop:1/0");
  // At 49 of 50 ms the answer must still be open; the next millisecond reaches the deadline and
  // gives "".
  clock->Advance(49ms);
  EXPECT_EQ(never.wait_for(0s), std::future_status::timeout);
  clock->Advance(1ms);
  EXPECT_EQ(never.get(), Strings{""});
}

TEST(Drops, AnEndedRequestStopsTheWait) {
  auto clock = std::make_shared<ManualClock>();
  // With an hour's wait on a clock that stands still, cancelling is what ends the call.
  Drops drops(1h, clock);
  Context ctx = Context::Background().WithCancel();
  auto answer = Waiting(*clock, drops, ctx, "tovik-drop:9/0");
  ctx.Cancel();
  EXPECT_EQ(answer.get(), Strings{""});
}

TEST(Drops, KeepsAtMost32AndDropsOldOnesFirst) {
  auto clock = std::make_shared<ManualClock>();
  Drops drops(0ms, clock);
  drops.Add("drop", "", {"/ignored"});
  EXPECT_EQ(drops.Count(), 0u);
  for (int i = 0; i < 32; ++i) drops.Add("drop", std::to_string(i), {"/f"});
  EXPECT_EQ(drops.Count(), 32u);
  // The 33rd drop takes the place of the oldest, so the count stays at 32.
  drops.Add("drop", "new", {"/n"});
  EXPECT_EQ(drops.Count(), 32u);
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:new/0"}), Strings{"/n"});

  // 61 s is past the 60 s limit, but old drops are removed when the next one is added, leaving
  // just that one.
  clock->Advance(61s);
  drops.Add("drop", "fresh", {"/fresh"});
  EXPECT_EQ(drops.Count(), 1u);
}

TEST(Drops, TheOldestRecordedGoFirstWhateverTheirIds) {
  Drops drops(0ms, std::make_shared<ManualClock>());
  auto held = [&](int id) {
    auto marker = "tovik-drop:" + std::to_string(id) + "/0";
    return drops.Resolve(Context::Background(), "drop", {marker}) ==
           Strings{"/" + std::to_string(id)};
  };
  // As strings, "10" sorts before "2", so eviction by map key would remove the wrong drops. Of 34
  // recorded, 1 and 2 must go.
  for (int id = 1; id <= 34; ++id)
    drops.Add("drop", std::to_string(id), {"/" + std::to_string(id)});
  EXPECT_EQ(drops.Count(), 32u);
  EXPECT_FALSE(held(1));
  EXPECT_FALSE(held(2));
  for (int id = 3; id <= 34; ++id) EXPECT_TRUE(held(id)) << id;

  // Recording an id again makes it the newest.
  drops.Add("drop", "3", {"/3"});
  // Recording 3 again left 4 as the oldest, so 35 pushes out 4.
  drops.Add("drop", "35", {"/35"});
  EXPECT_TRUE(held(3));
  EXPECT_FALSE(held(4));
  EXPECT_TRUE(held(35));
}

TEST(Drops, AReloadedPageForgetsItsWindowsDrops) {
  Drops drops(0ms);
  drops.Add("drop", "1", {"/old"});
  drops.Add("other", "1", {"/other"});
  drops.Forget("drop");
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:1/0"}), Strings{""});
  EXPECT_EQ(drops.Resolve(Context::Background(), "other", {"tovik-drop:1/0"}), Strings{"/other"});
  // The reloaded page may use id "1" again and must get the new path, not the old one.
  drops.Add("drop", "1", {"/new"});
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:1/0"}), Strings{"/new"});
}

}  // namespace
}  // namespace tovik::service
