#include "base/strand.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tovik {
namespace {

// An executor the test runs by hand.
struct ManualExecutor {
  std::deque<std::function<void()>> queue;
  Strand::Executor Get() {
    return [this](std::function<void()> task) { queue.push_back(std::move(task)); };
  }
  void RunOne() {
    auto task = std::move(queue.front());
    queue.pop_front();
    task();
  }
};

TEST(Strand, HandsOverOneTaskAtATimeInPostOrder) {
  ManualExecutor executor;
  Strand strand(executor.Get());
  std::vector<std::string> ran;
  strand.Post([&] { ran.push_back("a"); });
  strand.Post([&] { ran.push_back("b"); });
  strand.Post([&] { ran.push_back("c"); });
  // Only the first is with the executor; the next follows when it has finished.
  ASSERT_EQ(executor.queue.size(), 1u);
  executor.RunOne();
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
  ASSERT_EQ(executor.queue.size(), 1u);
  executor.RunOne();
  executor.RunOne();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(executor.queue.empty());

  // Idle again: the next post goes straight to the executor, and so does one posted by a task.
  strand.Post([&] {
    ran.push_back("d");
    strand.Post([&] { ran.push_back("e"); });
  });
  ASSERT_EQ(executor.queue.size(), 1u);
  executor.RunOne();
  ASSERT_EQ(executor.queue.size(), 1u);
  executor.RunOne();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(executor.queue.empty());
}

TEST(Strand, TwoStrandsOnOneExecutorDoNotWaitForEachOther) {
  ManualExecutor executor;
  Strand first(executor.Get());
  Strand second(executor.Get());
  std::vector<std::string> ran;
  first.Post([&] { ran.push_back("1a"); });
  first.Post([&] { ran.push_back("1b"); });
  second.Post([&] { ran.push_back("2a"); });
  ASSERT_EQ(executor.queue.size(), 2u);
  executor.RunOne();
  executor.RunOne();
  executor.RunOne();
  EXPECT_EQ(ran, (std::vector<std::string>{"1a", "2a", "1b"}));
}

}  // namespace
}  // namespace tovik
