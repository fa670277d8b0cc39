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

struct WindowsCase {
  std::string name;
  std::vector<int> events;   // ms after the start
  std::vector<int> batches;  // when the connection's batches are complete
  std::optional<int> end;    // when the last window ends; none: quiet again
};

// The hook's loop over a manual clock: quiet, it reads an event when it comes; inside a window,
// at the window's end, taking what came since.
TEST(ReadWindows, ReadsOncePerIntervalWhileEventsFlowAndWaitsWithNoTimerOnceQuiet) {
  const std::vector<WindowsCase> cases = {
      {"a lone event is read at once; an empty window ends the flow", {0}, {0, 4}, std::nullopt},
      {"1,000 a second: a batch every interval",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {0, 4, 8, 12, 16},
       std::nullopt},
      {"an event after a pause is read at once", {0, 30, 31}, {0, 4, 30, 34, 38}, std::nullopt},
      {"the flow goes on while events come", {0, 3, 7, 11}, {0, 4, 8, 12, 16}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadWindows windows;
    std::vector<int> batches;
    size_t next = 0;
    auto complete = [&](int at) {
      auto now = kStart + Ms(at);
      ASSERT_TRUE(windows.Ends(now));
      windows.Close(now);
      batches.push_back(at);
    };
    for (int guard = 0; guard < 100; ++guard) {
      if (auto end = windows.End()) {
        int at = static_cast<int>((*end - kStart) / Ms(1));
        EXPECT_FALSE(windows.Ends(*end - 1us));
        // Whatever came before the window's end is in its batch.
        while (next < c.events.size() && c.events[next] <= at) {
          windows.Came();
          ++next;
        }
        complete(at);
      } else if (next < c.events.size()) {
        windows.Came();
        complete(c.events[next++]);
      } else {
        break;
      }
    }
    EXPECT_EQ(batches, c.batches);
    EXPECT_FALSE(windows.End());
  }
}

TEST(ReadWindows, AReadInsideAWindowLeavesItsEnd) {
  ReadWindows windows;
  windows.Came();
  ASSERT_TRUE(windows.Ends(kStart));
  windows.Close(kStart);
  ASSERT_EQ(windows.End(), kStart + 4ms);
  // A pointer read's answer and the events read with it, before the end.
  windows.Came();
  EXPECT_FALSE(windows.Ends(kStart + 1ms));
  EXPECT_EQ(windows.End(), kStart + 4ms);
  ASSERT_TRUE(windows.Ends(kStart + 4ms));
  windows.Close(kStart + 4ms);
  // They keep the flow going: one more window.
  EXPECT_EQ(windows.End(), kStart + 8ms);
  // A late wake skips the ends it missed and keeps the beat.
  windows.Came();
  ASSERT_TRUE(windows.Ends(kStart + 13ms));
  windows.Close(kStart + 13ms);
  EXPECT_EQ(windows.End(), kStart + 16ms);
}

}  // namespace
}  // namespace tovik::platform
