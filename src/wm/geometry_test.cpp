/*
 * Checks the placement arithmetic against tables of worked values, concentrating on halves,
 * negative numbers, oversized windows and areas away from the origin, where a wrong rounding or a
 * forgotten offset would show.
 */
#include "wm/geometry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik::wm {
namespace {

TEST(Geometry, RoundHalf) {
  struct Case {
    int d, want;
  };
  // 735 and -735 give 368 and -367: halves go up on both sides of zero, not away from it.
  for (auto c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{735, 368}, Case{736, 368}, Case{-1, 0},
                 Case{-2, -1}, Case{-3, -1}, Case{-735, -367}}) {
    EXPECT_EQ(RoundHalf(c.d), c.want) << c.d;
  }
}

TEST(Geometry, RoundingOfSteps) {
  EXPECT_EQ(RoundAway(2.5), 3);
  EXPECT_EQ(RoundAway(-2.5), -3);
  EXPECT_EQ(RoundAway(-2.4), -2);
  EXPECT_EQ(Truncate(-2.7), -2);
  EXPECT_EQ(Truncate(2.7), 2);
}

TEST(Geometry, TargetPosition) {
  const shell::Rect area{100, 50, 1000, 800};
  struct Case {
    std::string position;
    shell::Size size;
    shell::Point want;
  };
  // The right anchor is 100 + 1000 - 264 - 20 = 816. A width of 265 leaves 735, which rounds to
  // 368 just as 736 does. The oversized case leaves -1 and -3, halved to 0 and -1, hence 100 and
  // 49.
  const Case cases[] = {
      {"top-left", {264, 264}, {120, 70}},
      {"top-center", {264, 264}, {468, 70}},
      {"top-center", {265, 264}, {468, 70}},
      {"top-right", {264, 264}, {816, 70}},
      {"center-left", {264, 264}, {120, 318}},
      {"center-center", {264, 264}, {468, 318}},
      {"center-right", {264, 264}, {816, 318}},
      {"bottom-left", {264, 264}, {120, 566}},
      {"bottom-center", {264, 264}, {468, 566}},
      {"bottom-right", {264, 264}, {816, 566}},
      {"middle", {264, 264}, {468, 70}},
      {"", {264, 264}, {468, 70}},
      // Larger than the area: the centre goes left of it.
      {"center-center", {1001, 803}, {100, 49}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TargetPosition(c.position, area, c.size), c.want) << c.position;
  }
}

TEST(Geometry, ClampRect) {
  const shell::Rect area{0, 0, 1920, 1040};
  struct Case {
    shell::Rect rect, want;
  };
  // The 2500 x 1200 case is first cut to 1920 x 1040; then x rises from -50 to 0 and y falls from
  // 10 to 0.
  const Case cases[] = {
      {{100, 100, 264, 264}, {100, 100, 264, 264}}, {{5000, 3000, 264, 264}, {1656, 776, 264, 264}},
      {{-500, -20, 264, 264}, {0, 0, 264, 264}},    {{1800, 900, 264, 264}, {1656, 776, 264, 264}},
      {{-50, 10, 2500, 1200}, {0, 0, 1920, 1040}},  {{1920, 1040, 264, 264}, {1656, 776, 264, 264}},
  };
  for (const auto& c : cases) {
    auto got = ClampRect(c.rect, area);
    EXPECT_EQ(got, c.want) << c.rect.x << "," << c.rect.y;
  }
  // An area away from the origin.
  EXPECT_EQ(ClampRect({0, 0, 300, 300}, {1920, 0, 1280, 1024}), (shell::Rect{1920, 0, 300, 300}));
}

}  // namespace
}  // namespace tovik::wm
