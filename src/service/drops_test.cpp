#include "service/drops.hpp"

#include <gtest/gtest.h>

#include <thread>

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
  for (const auto& c : cases) {
    auto m = parseMarker(c.text);
    ASSERT_EQ(m.has_value(), c.ok) << c.text;
    if (m) {
      EXPECT_EQ(m->id, c.id);
      EXPECT_EQ(m->index, c.index);
    }
  }
}

TEST(Drops, AnswersAtOnceWhatCanBeAnswered) {
  Drops drops(5s);
  drops.Add("drop", "1", {"/a", "/b"});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {}), Strings{});
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop",
                          {"tovik-drop:1/1", "tovik-drop:1/2", "nonsense", "tovik-drop:1/0"}),
            (Strings{"/b", "", "", "/a"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);  // nothing waited for the 5 s
}

TEST(Drops, WaitsForALateDropAndGivesUpAfterTheWait) {
  Drops drops(2s);
  std::thread late([&] {
    std::this_thread::sleep_for(100ms);
    drops.Add("drop", "7", {"/late"});
  });
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:7/0"}), Strings{"/late"});
  late.join();

  Drops short_wait(50ms);
  short_wait.Add("settings", "1", {"/x"});  // another window's drop is never found
  EXPECT_EQ(short_wait.Resolve(Context::Background(), "drop", {"tovik-drop:1/0"}), Strings{""});
}

TEST(Drops, AnEndedRequestStopsTheWait) {
  Drops drops(1h);
  Context ctx = Context::Background().WithCancel();
  std::thread cancel([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  EXPECT_EQ(drops.Resolve(ctx, "drop", {"tovik-drop:9/0"}), Strings{""});
  cancel.join();
}

TEST(Drops, KeepsAtMost32AndDropsOldOnesFirst) {
  auto now = std::chrono::system_clock::now();
  Drops drops(0ms, [&] { return now; });
  drops.Add("drop", "", {"/ignored"});
  EXPECT_EQ(drops.Count(), 0u);
  for (int i = 0; i < 32; ++i) drops.Add("drop", std::to_string(i), {"/f"});
  EXPECT_EQ(drops.Count(), 32u);
  drops.Add("drop", "new", {"/n"});
  EXPECT_EQ(drops.Count(), 32u);
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:new/0"}), Strings{"/n"});

  now += 61s;
  drops.Add("drop", "fresh", {"/fresh"});
  EXPECT_EQ(drops.Count(), 1u);
}

TEST(Drops, TheOldestRecordedGoFirstWhateverTheirIds) {
  auto now = std::chrono::system_clock::now();
  Drops drops(0ms, [&] { return now; });
  auto held = [&](int id) {
    auto marker = "tovik-drop:" + std::to_string(id) + "/0";
    return drops.Resolve(Context::Background(), "drop", {marker}) ==
           Strings{"/" + std::to_string(id)};
  };
  for (int id = 1; id <= 34; ++id)
    drops.Add("drop", std::to_string(id), {"/" + std::to_string(id)});
  EXPECT_EQ(drops.Count(), 32u);
  EXPECT_FALSE(held(1));
  EXPECT_FALSE(held(2));
  for (int id = 3; id <= 34; ++id) EXPECT_TRUE(held(id)) << id;

  // Recording an id again makes it the newest.
  drops.Add("drop", "3", {"/3"});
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
  drops.Add("drop", "1", {"/new"});
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:1/0"}), Strings{"/new"});
}

}  // namespace
}  // namespace tovik::service
