#include "platform/input_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tovik::platform {
namespace {

InputEvent Move(int x) { return {InputMouseMove, 0, x, 0, {}}; }
InputEvent Key(InputKind kind, uint32_t vk) { return {kind, vk, 0, 0, {}}; }

std::vector<InputEvent> Drain(EventQueue& queue) {
  queue.Close();
  std::vector<InputEvent> out;
  while (true) {
    auto next = queue.Next(Context::Background());
    if (!std::holds_alternative<InputEvent>(next)) break;
    out.push_back(std::get<InputEvent>(next));
  }
  return out;
}

TEST(EventQueue, AFullQueueLosesItsOldestMoveAndCountsIt) {
  EventQueue queue;
  for (size_t i = 0; i < EventQueue::kCapacity; ++i) queue.Push(Move(static_cast<int>(i)));
  EXPECT_EQ(queue.Dropped(), 0);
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

TEST(EventQueue, NextWakesOnAnEventOnCloseAndOnTheContextsEnd) {
  EventQueue queue;
  Context ctx = Context::Background().WithCancel();
  std::thread pusher([&] { queue.Push(Move(7)); });
  auto first = queue.Next(ctx);
  pusher.join();
  ASSERT_TRUE(std::holds_alternative<InputEvent>(first));
  EXPECT_EQ(std::get<InputEvent>(first).X, 7);

  std::thread canceller([&] { ctx.Cancel(); });
  EXPECT_TRUE(std::holds_alternative<EventQueue::Ended>(queue.Next(ctx)));
  canceller.join();

  std::thread closer([&] { queue.Close(); });
  EXPECT_TRUE(std::holds_alternative<EventQueue::Closed>(queue.Next(Context::Background())));
  closer.join();
  queue.Push(Move(8));  // ignored after the close
  EXPECT_TRUE(std::holds_alternative<EventQueue::Closed>(queue.Next(Context::Background())));
}

}  // namespace
}  // namespace tovik::platform
