#include "platform/input_hook_reads.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

const PointerReads::Clock::time_point kStart = PointerReads::Clock::time_point{} + 1h;

struct ReadsCase {
  std::string name;
  std::vector<int> motions;       // ms after the start, each with a button held
  std::vector<int> read_at_once;  // the motions that are read when they come
  std::optional<int> due;         // when the read after the burst is due
};

TEST(PointerReads, ReadsAtMostOncePerIntervalAndOnceAfterABurst) {
  const std::vector<ReadsCase> cases = {
      {"a lone motion is read at once", {0}, {0}, std::nullopt},
      {"motions the interval apart are each read at once",
       {0, 4, 9, 30},
       {0, 4, 9, 30},
       std::nullopt},
      {"1,000 a second: every fourth, the last after the burst", {0, 1, 2, 3, 4, 5, 6}, {0, 4}, 10},
      {"500 a second", {0, 2, 4, 6, 8, 10}, {0, 4, 8}, 14},
      {"a motion after a pause is read at once", {0, 1, 2, 50}, {0, 50}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointerReads reads;
    std::vector<int> read;
    for (int at : c.motions) {
      if (reads.Moved(kStart + Ms(at))) read.push_back(at);
    }
    EXPECT_EQ(read, c.read_at_once);
    auto due = reads.Due();
    ASSERT_EQ(due.has_value(), c.due.has_value());
    if (!due) {
      EXPECT_FALSE(reads.TakeDue(kStart + 1h));
      continue;
    }
    EXPECT_EQ(*due, kStart + Ms(*c.due));
    EXPECT_FALSE(reads.TakeDue(*due - 1us));
    EXPECT_TRUE(reads.TakeDue(*due));
    // Read once: nothing waits any more.
    EXPECT_FALSE(reads.Due());
    EXPECT_FALSE(reads.TakeDue(*due + 1h));
  }
}

TEST(PointerReads, TheReadAfterABurstCountsForTheInterval) {
  PointerReads reads;
  EXPECT_TRUE(reads.Moved(kStart));
  EXPECT_FALSE(reads.Moved(kStart + 1ms));
  ASSERT_TRUE(reads.TakeDue(kStart + 5ms));
  EXPECT_FALSE(reads.Moved(kStart + 6ms));
  EXPECT_TRUE(reads.Moved(kStart + 9ms));
}

TEST(PointerReads, ReleasingEveryButtonDropsAWaitingRead) {
  PointerReads reads;
  EXPECT_TRUE(reads.Moved(kStart));
  EXPECT_FALSE(reads.Moved(kStart + 1ms));
  reads.Released();
  EXPECT_FALSE(reads.Due());
  EXPECT_FALSE(reads.TakeDue(kStart + 1h));
}

}  // namespace
}  // namespace tovik::platform
