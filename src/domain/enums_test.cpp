/*
 * Checks the text enumerations: membership through Valid, and the trip to and from JSON, which
 * keeps the text as it is.
 */
#include "domain/enums.hpp"

#include <gtest/gtest.h>

namespace tovik::domain {
namespace {

TEST(Enum, ValidIsExactMembership) {
  EXPECT_TRUE(WindowPosition("bottom-right").Valid());
  EXPECT_TRUE(Theme("system").Valid());
  EXPECT_TRUE(AccentColor("system").Valid());
  EXPECT_TRUE(ShakeSensitivity("very-high").Valid());
  EXPECT_TRUE(AppBehavior("closes").Valid());
  EXPECT_TRUE(QuickAction("add-from-clipboard").Valid());

  // No case folding or trimming happens, so one capital or a leading space is enough to fail.
  EXPECT_FALSE(Theme("Dark").Valid());
  EXPECT_FALSE(Theme(" dark").Valid());
  EXPECT_FALSE(AccentColor("blue").Valid());
  EXPECT_FALSE(WindowPosition("center").Valid());
  EXPECT_FALSE(WindowPosition("").Valid());
  EXPECT_FALSE(Theme("").Valid());
  EXPECT_FALSE(AccentColor("").Valid());
  EXPECT_FALSE(ShakeSensitivity("").Valid());
  EXPECT_FALSE(AppBehavior("").Valid());
  EXPECT_FALSE(QuickAction("").Valid());
}

TEST(Enum, TravelsAsAPlainString) {
  Theme theme = "dark";
  EXPECT_EQ(json::Dump(json::Write(theme)), R"("dark")");
  ASSERT_TRUE(json::Read(json::Value("light"), theme));
  EXPECT_EQ(theme, "light");
  // Any text reads; membership is the caller's check.
  ASSERT_TRUE(json::Read(json::Value("Dark"), theme));
  EXPECT_FALSE(theme.Valid());
  // Reading null succeeds and leaves the former text, while a number is refused.
  ASSERT_TRUE(json::Read(json::Value(nullptr), theme));
  EXPECT_EQ(theme, "Dark");
  EXPECT_FALSE(json::Read(json::Value(3), theme));

  // This tag has no kMembers, so Valid does not exist for it, but JSON works the same.
  DistributionChannel channel = "store";
  EXPECT_EQ(json::Dump(json::Write(channel)), R"("store")");
}

}  // namespace
}  // namespace tovik::domain
