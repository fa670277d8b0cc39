#include "shell/screens.hpp"

#include <gtest/gtest.h>

namespace tovik::shell {
namespace {

// Two screens side by side; the right one has twice the pixels per DIP.
const std::vector<Screen> kScreens = {
    Screen{"left", Rect{0, 0, 1000, 800}, Rect{0, 0, 1000, 760}, 1, true},
    Screen{"right", Rect{1000, 0, 1000, 800}, Rect{1000, 0, 1000, 760}, 2, false},
};

TEST(NearestScreen, PrefersTheLargestOverlapThenTheSmallestGap) {
  struct Case {
    Rect rect;
    std::string want;
  };
  std::vector<Case> cases = {
      {{100, 100, 200, 200}, "left"},
      {{900, 100, 200, 200}, "left"},   // straddles, half on each: the first wins
      {{950, 100, 200, 200}, "right"},  // more on the right
      {{-500, 100, 50, 50}, "left"},    // off to the left
      {{2600, 900, 10, 10}, "right"},   // below and right of everything
      {{1500, 300, 0, 0}, "right"},     // no area still has a place
  };
  for (const Case& c : cases) {
    auto got = NearestScreen(kScreens, c.rect);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->id, c.want) << c.rect.x << "," << c.rect.y;
  }
  EXPECT_FALSE(NearestScreen({}, Rect{0, 0, 1, 1}));
}

TEST(NearestScreen, FindsAPhysicalPointInPhysicalBounds) {
  // The left screen covers 0..999 physical pixels across, the right one 2000..3999.
  EXPECT_EQ(NearestScreenToPhysical(kScreens, Point{900, 10})->id, "left");
  EXPECT_EQ(NearestScreenToPhysical(kScreens, Point{2500, 10})->id, "right");
  EXPECT_EQ(NearestScreenToPhysical(kScreens, Point{9000, 10})->id, "right");
}

}  // namespace
}  // namespace tovik::shell
