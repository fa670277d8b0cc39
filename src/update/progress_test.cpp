/*
 * Checks the rounding of Percent and the timing, rates and digest of progressWriter. A manual
 * clock moves only when a test advances it, so the 100 ms limit and the byte rates come out exact.
 */
#include "update/progress.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/testing/manual_clock.hpp"

namespace tovik::update {
namespace {

using namespace std::chrono_literals;

TEST(Percent, RoundsHalfUpAndStopsAtAHundred) {
  struct Case {
    int64_t n, total, percent;
  };
  // The rows near INT64_MAX would overflow if the product with 100 were computed in 64 bits.
  const Case cases[] = {
      {1, 200, 1},
      {199, 200, 100},
      {0, 200, 0},
      {100, 200, 50},
      {1, 201, 0},
      {3, 200, 2},
      {250, 200, 100},
      {5, 0, 0},
      {5, -1, 0},
      {INT64_MAX - 1, INT64_MAX, 100},
      {INT64_MAX / 2, INT64_MAX, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Percent(c.n, c.total), c.percent) << c.n << "/" << c.total;
  }
}

TEST(ProgressWriter, ReportsTheFirstChunkThenAtMostEveryHundredMilliseconds) {
  auto clock = std::make_shared<ManualClock>();
  std::vector<Progress> reports;
  progressWriter w(
      200, [&](const Progress& p) { reports.push_back(p); }, clock);

  clock->Advance(1ms);
  w.Write("x");  // first: reported
  clock->Advance(50ms);
  w.Write(std::string(9, 'x'));  // 50 ms after the last report: not yet
  clock->Advance(49ms);
  w.Write(std::string(10, 'x'));  // 99 ms: not yet
  clock->Advance(1ms);
  // The chunks add up to 1 + 9 + 10 + 179 = 199 bytes; the two skipped reports still left their
  // bytes in the count.
  w.Write(std::string(179, 'x'));  // 100 ms: reported
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].percent, 1);
  EXPECT_EQ(reports[0].transferred, 1);
  EXPECT_EQ(reports[0].total, 200);
  EXPECT_EQ(reports[0].bytesPerSecond, 1000);
  EXPECT_EQ(reports[1].percent, 100);
  EXPECT_EQ(reports[1].transferred, 199);
  // 199 bytes in 1 + 50 + 49 + 1 = 101 ms make 1970.29 bytes a second, cut to 1970.
  EXPECT_EQ(reports[1].bytesPerSecond, 1970);

  // A direct call isn't held back by the 100 ms limit.
  w.Report();
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(w.Count(), 199);
}

TEST(ProgressWriter, NoTimeMeansNoRateAndNoCallbackIsFine) {
  std::vector<Progress> reports;
  progressWriter w(
      0, [&](const Progress& p) { reports.push_back(p); }, std::make_shared<ManualClock>());
  // The clock hasn't moved since construction, so the rate must be 0 and not a division by zero.
  w.Write("abc");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].percent, 0);
  EXPECT_EQ(reports[0].bytesPerSecond, 0);

  progressWriter silent(3, nullptr);
  silent.Write("abc");
  silent.Report();
  // SHA-512 of "abc" begins ddaf35a1.
  std::string digest = silent.Digest();
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_EQ(static_cast<unsigned char>(digest[0]), 0xdd);
  EXPECT_EQ(static_cast<unsigned char>(digest[1]), 0xaf);
}

}  // namespace
}  // namespace tovik::update
