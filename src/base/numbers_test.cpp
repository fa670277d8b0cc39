/*
 * Pins down the edges of the clamping conversions: the last value that fits, the first that
 * doesn't, and infinities and NaN. Times and durations are checked the same way at both ends of
 * their range, along with ordinary values that must pass through unchanged.
 */
#include "base/numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace tovik {
namespace {

TEST(Numbers, ConversionsClampInsteadOfOverflowing) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr int kMaxInt = std::numeric_limits<int>::max();
  constexpr int kMinInt = std::numeric_limits<int>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

  EXPECT_EQ(SaturatingCast<int>(12.9), 12);
  EXPECT_EQ(SaturatingCast<int>(-12.9), -12);
  // Still below 2^31, so it gets past the upper check and is cut to the maximum; the next case
  // equals 2^31 and is clamped.
  EXPECT_EQ(SaturatingCast<int>(2147483647.9), kMaxInt);
  EXPECT_EQ(SaturatingCast<int>(2147483648.0), kMaxInt);
  EXPECT_EQ(SaturatingCast<int>(-2147483648.5), kMinInt);
  EXPECT_EQ(SaturatingCast<int>(1e300), kMaxInt);
  EXPECT_EQ(SaturatingCast<int>(-kInf), kMinInt);
  EXPECT_EQ(SaturatingCast<int>(std::nan("")), 0);
  EXPECT_EQ(SaturatingCast<int64_t>(9.3e18), kMax64);
  // This is 2^63, one past the largest int64_t, which a double can't hold exactly. The upper check
  // therefore has to include equality.
  EXPECT_EQ(SaturatingCast<int64_t>(9223372036854775808.0), kMax64);
  EXPECT_EQ(SaturatingCast<int64_t>(-9223372036854775808.0), kMin64);
  EXPECT_EQ(SaturatingCast<int64_t>(-1e19), kMin64);
  // The unsigned minimum is 0, so anything negative stops at the lower check and is never cast.
  EXPECT_EQ(SaturatingCast<uint32_t>(-0.5), 0u);
  EXPECT_EQ(SaturatingCast<uint32_t>(-7), 0u);
  EXPECT_EQ(SaturatingCast<uint32_t>(5e9), 4294967295u);

  EXPECT_EQ(RoundSaturated<int>(2.5), 3);
  EXPECT_EQ(RoundSaturated<int>(-2.5), -3);
  // Rounding comes first and gives 2147483647, which fits without clamping.
  EXPECT_EQ(RoundSaturated<int>(2147483647.4), kMaxInt);
  EXPECT_EQ(RoundSaturated<int>(-3e9), kMinInt);
  EXPECT_EQ(RoundSaturated<int64_t>(kInf), kMax64);
}

TEST(Numbers, TimesHeldAtTheClocksEnds) {
  using Clock = std::chrono::steady_clock;
  using D = Clock::duration;
  using P = Clock::time_point;
  const P now = Clock::now();
  // Sums that fit must not be clamped, even with extreme operands: P::max() plus D::min() is one
  // tick before the epoch. With D::min() added, a time at or after the epoch still fits, while one
  // 5 ticks before it is held at P::min().
  struct Case {
    P t;
    D d;
    P want;
  } const cases[] = {
      {now, D::max(), P::max()},      {now, D::min(), now + D::min()},
      {P(D(-5)), D::min(), P::min()}, {P::max(), D(1), P::max()},
      {P::min(), D(-1), P::min()},    {P::max(), D::min(), P::max() + D::min()},
      {now, D(5), now + D(5)},        {now, D(-5), now - D(5)},
      {now, D::zero(), now},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturatingAdd(c.t, c.d), c.want)
        << c.t.time_since_epoch().count() << " + " << c.d.count();
  }
}

TEST(Numbers, DurationsHeldAtTheirEnds) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(SaturatingDurationCast<nanoseconds>(seconds(kMax64)), nanoseconds::max());
  EXPECT_EQ(SaturatingDurationCast<nanoseconds>(seconds(kMin64)), nanoseconds::min());
  // The largest count that fits: 9223372036854775807 / 1000000 is 9223372036854. One millisecond
  // more, in the next check, is held at the maximum.
  EXPECT_EQ(SaturatingDurationCast<nanoseconds>(milliseconds(9'223'372'036'854)),
            nanoseconds(9'223'372'036'854'000'000));
  EXPECT_EQ(SaturatingDurationCast<nanoseconds>(milliseconds(9'223'372'036'855)),
            nanoseconds::max());
  EXPECT_EQ(SaturatingDurationCast<milliseconds>(seconds(-3)), milliseconds(-3000));
  // Going to a coarser unit divides, so even the smallest count fits and no clamping takes place.
  EXPECT_EQ(SaturatingDurationCast<seconds>(milliseconds(kMin64)), seconds(kMin64 / 1000));
  // With equal units the scale is 1, the range check is skipped and the count stays as it is.
  EXPECT_EQ(SaturatingDurationCast<seconds>(seconds(kMax64)), seconds::max());
}

}  // namespace
}  // namespace tovik
