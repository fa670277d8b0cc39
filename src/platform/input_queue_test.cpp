/*
 * Tests the queue's rules for a full queue, for closing and for waking a reader. The capacity
 * tests run on one thread, so their drop counts are exact; the waking tests use a second thread
 * and hold whether it acts before or after the reader starts to wait. Small capacities make the
 * queue overflow after a few events, and the X of a move serves as its label.
 */
#include "platform/input_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tovik::platform {
namespace {

InputEvent Move(int x) { return {InputMouseMove, 0, x, 0, {}}; }
// Also used for button events, with a vk of 0.
InputEvent Key(InputKind kind, uint32_t vk) { return {kind, vk, 0, 0, {}}; }

// Closes the queue first, so the loop ends with Closed once everything is read; on an open, empty
// queue the background context would leave it waiting. Nothing can be pushed after this.
std::vector<InputEvent> Drain(EventQueue& queue) {
  queue.Close();
  std::vector<InputEvent> out;
  while (true) {
    auto next = queue.NextBatch(Context::Background());
    if (!std::holds_alternative<std::vector<InputEvent>>(next)) break;
    for (const InputEvent& e : std::get<std::vector<InputEvent>>(next)) out.push_back(e);
  }
  return out;
}

TEST(EventQueue, AFullQueueLosesItsOldestMoveAndCountsIt) {
  EventQueue queue;
  for (size_t i = 0; i < EventQueue::kCapacity; ++i) queue.Push(Move(static_cast<int>(i)));
  EXPECT_EQ(queue.Dropped(), 0);
  // The queue holds moves 0 to 1023, so this one pushes out move 0 and leaves 1 in front.
  queue.Push(Move(5000));
  EXPECT_EQ(queue.Dropped(), 1);
  auto events = Drain(queue);
  ASSERT_EQ(events.size(), EventQueue::kCapacity);
  EXPECT_EQ(events.front().X, 1);
  EXPECT_EQ(events.back().X, 5000);
}

TEST(EventQueue, AFullQueueKeepsEveryKeyAndButtonEvent) {
  EventQueue queue(4);
  queue.Push(Key(InputKeyDown, 162));
  queue.Push(Move(1));
  queue.Push(Key(InputButtonDown, 0));
  queue.Push(Move(2));
  // Full: the key-up pushes out the oldest move, the button-up the next one.
  queue.Push(Key(InputKeyUp, 162));
  queue.Push(Key(InputButtonUp, 0));
  EXPECT_EQ(queue.Dropped(), 2);
  // No move left to lose: a move is dropped, keys still go in past the capacity.
  queue.Push(Move(3));
  EXPECT_EQ(queue.Dropped(), 3);
  // These two bring the queue to six events with a capacity of four, and the drop count stays at
  // 3.
  queue.Push(Key(InputKeyDown, 75));
  queue.Push(Key(InputKeyUp, 75));
  auto events = Drain(queue);
  std::vector<std::pair<InputKind, uint32_t>> kinds;
  for (const auto& e : events) kinds.emplace_back(e.Kind, e.VK);
  EXPECT_EQ(kinds, (std::vector<std::pair<InputKind, uint32_t>>{{InputKeyDown, 162},
                                                                {InputButtonDown, 0},
                                                                {InputKeyUp, 162},
                                                                {InputButtonUp, 0},
                                                                {InputKeyDown, 75},
                                                                {InputKeyUp, 75}}));
}

TEST(EventQueue, NextBatchWakesOnAnEventOnCloseAndOnTheContextsEnd) {
  EventQueue queue;
  Context ctx = Context::Background().WithCancel();
  std::thread pusher([&] { queue.Push(Move(7)); });
  auto first = queue.NextBatch(ctx);
  // Joined before the assertions, because a failed ASSERT returns from the test and destroying a
  // joinable thread ends the program.
  pusher.join();
  ASSERT_TRUE(std::holds_alternative<std::vector<InputEvent>>(first));
  ASSERT_EQ(std::get<std::vector<InputEvent>>(first).size(), 1u);
  EXPECT_EQ(std::get<std::vector<InputEvent>>(first)[0].X, 7);

  std::thread canceller([&] { ctx.Cancel(); });
  EXPECT_TRUE(std::holds_alternative<EventQueue::Ended>(queue.NextBatch(ctx)));
  canceller.join();

  std::thread closer([&] { queue.Close(); });
  // ctx has been cancelled and would give Ended, so a fresh context is needed to see Closed.
  EXPECT_TRUE(std::holds_alternative<EventQueue::Closed>(queue.NextBatch(Context::Background())));
  closer.join();
  queue.Push(Move(8));  // ignored after the close
  EXPECT_TRUE(std::holds_alternative<EventQueue::Closed>(queue.NextBatch(Context::Background())));
}

TEST(EventQueue, ABatchGoesInWithTheSameRulesAndComesOutWhole) {
  EventQueue queue(4);
  queue.Push(Move(1));
  // Past the capacity: the oldest moves go, every key and button event stays, order is kept.
  const std::vector<InputEvent> batch = {Key(InputButtonDown, 0), Move(2), Move(3),
                                         Key(InputKeyDown, 162),  Move(4), Key(InputKeyUp, 162),
                                         Key(InputButtonUp, 0),   Move(5)};
  // Moves 1, 2 and 3 fit beside the button-down. Then the key-down drops move 1, move 4 drops 2,
  // the key-up drops 3, and the button-up drops 4. Move 5 finds only key and button events and is
  // lost itself, which makes five.
  queue.PushAll(batch);
  EXPECT_EQ(queue.Dropped(), 5);
  auto next = queue.NextBatch(Context::Background());
  ASSERT_TRUE(std::holds_alternative<std::vector<InputEvent>>(next));
  std::vector<std::pair<InputKind, int>> got;
  for (const auto& e : std::get<std::vector<InputEvent>>(next)) got.emplace_back(e.Kind, e.X);
  EXPECT_EQ(got,
            (std::vector<std::pair<InputKind, int>>{
                {InputButtonDown, 0}, {InputKeyDown, 0}, {InputKeyUp, 0}, {InputButtonUp, 0}}));

  // Taken whole: what comes next is a batch of its own.
  queue.PushAll(std::vector<InputEvent>{Move(6), Move(7)});
  next = queue.NextBatch(Context::Background());
  ASSERT_TRUE(std::holds_alternative<std::vector<InputEvent>>(next));
  ASSERT_EQ(std::get<std::vector<InputEvent>>(next).size(), 2u);
  EXPECT_EQ(std::get<std::vector<InputEvent>>(next)[1].X, 7);

  Context ended = Context::Background().WithCancel();
  ended.Cancel();
  queue.Push(Move(8));
  // An ended context wins over a queued event, but move 8 is not consumed.
  EXPECT_TRUE(std::holds_alternative<EventQueue::Ended>(queue.NextBatch(ended)));
  queue.Close();
  // Move 8 is still delivered after the close; only the next call reports Closed.
  EXPECT_TRUE(
      std::holds_alternative<std::vector<InputEvent>>(queue.NextBatch(Context::Background())));
  EXPECT_TRUE(std::holds_alternative<EventQueue::Closed>(queue.NextBatch(Context::Background())));
  queue.PushAll(std::vector<InputEvent>{Key(InputKeyDown, 75)});  // ignored after the close
  EXPECT_TRUE(std::holds_alternative<EventQueue::Closed>(queue.NextBatch(Context::Background())));
}

TEST(EventQueue, NextBatchWakesForABatchPushedWhileItWaits) {
  EventQueue queue;
  std::thread pusher([&] {
    queue.PushAll(std::vector<InputEvent>{Key(InputKeyDown, 17), Key(InputKeyUp, 17)});
  });
  std::vector<InputEvent> got;
  // PushAll queues both under one lock, so one batch should bring them; the loop checks content
  // and order without depending on that.
  while (got.size() < 2) {
    auto next = queue.NextBatch(Context::Background());
    ASSERT_TRUE(std::holds_alternative<std::vector<InputEvent>>(next));
    for (const auto& e : std::get<std::vector<InputEvent>>(next)) got.push_back(e);
  }
  pusher.join();
  EXPECT_EQ(got[0].Kind, InputKeyDown);
  EXPECT_EQ(got[1].Kind, InputKeyUp);
}

}  // namespace
}  // namespace tovik::platform
