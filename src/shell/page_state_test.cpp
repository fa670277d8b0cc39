// What the shell reads from pages and how it treats pages that fail: drop notices and the limit
// on reloads after a web process ended.
#include <gtest/gtest.h>

#include <limits>

#include "base/testing/manual_clock.hpp"
#include "shell/crash_reloads.hpp"
#include "shell/drop_notice.hpp"

namespace tovik::shell {
namespace {

TEST(DropNotice, CoordinatesOfAnyNumberStayWithinRange) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  struct Case {
    const char* message;
    Point want;
  };
  for (const Case& c : {
           Case{R"({"x": 150, "y": 20})", {150, 20}},
           Case{R"({"x": 10.6, "y": -3.5})", {11, -4}},
           Case{R"({"x": 9.3e12, "y": -1e300})", {kMax, kMin}},
           Case{R"({"x": 18446744073709551615, "y": -9223372036854775808})", {kMax, kMin}},
           Case{R"({"x": "5", "y": null})", {0, 0}},
           Case{R"({})", {0, 0}},
       }) {
    auto message = json::Parse(c.message);
    ASSERT_TRUE(message);
    EXPECT_EQ(ReadDropNotice(*message).point, c.want) << c.message;
  }
}

TEST(DropNotice, TheTargetKeepsItsTextAttributes) {
  auto message = json::Parse(R"({"target": {"data-tovik-drop-id": "4", "n": 1, "lang": "en"}})");
  ASSERT_TRUE(message);
  auto notice = ReadDropNotice(*message);
  ASSERT_TRUE(notice.target);
  EXPECT_EQ(*notice.target,
            (std::map<std::string, std::string>{{"data-tovik-drop-id", "4"}, {"lang", "en"}}));
  for (const char* text : {R"({"target": null})", R"({"target": "x"})", "[]"}) {
    EXPECT_FALSE(ReadDropNotice(*json::Parse(text)).target) << text;
  }
}

TEST(CrashReloads, AtMostThreeAMinuteThenNoMore) {
  auto clock = std::make_shared<ManualClock>();
  CrashReloads reloads(clock);
  // Three spread over the first minute, then one a minute later, when the first has aged out.
  EXPECT_TRUE(reloads.Allow());
  clock->Advance(std::chrono::seconds(20));
  EXPECT_TRUE(reloads.Allow());
  clock->Advance(std::chrono::seconds(20));
  EXPECT_TRUE(reloads.Allow());
  clock->Advance(std::chrono::seconds(20));
  EXPECT_TRUE(reloads.Allow());
  // A fourth within one minute is refused, and so is every later one.
  clock->Advance(std::chrono::seconds(1));
  EXPECT_FALSE(reloads.Allow());
  clock->Advance(std::chrono::hours(1));
  EXPECT_FALSE(reloads.Allow());
}

}  // namespace
}  // namespace tovik::shell
