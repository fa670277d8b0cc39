/*
 * Checks both orders of ask and hand-over, and the thread the callback runs on in each, then
 * TakeBack against a running callback. Promises hold that callback at a known point, so no sleeps
 * are needed.
 */
#include "app/quit_request.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace tovik::app {
namespace {

TEST(QuitRequest, AnAskBeforeTheHandOverQuitsAtItAndOnlyTheFirstCounts) {
  struct Case {
    bool asked_first;
  };
  for (Case c : {Case{true}, Case{false}}) {
    quitRequest request;
    std::vector<std::string> quits;
    std::thread::id ran_on;
    auto quit = [&](const std::string& signal) {
      quits.push_back(signal);
      ran_on = std::this_thread::get_id();
    };
    std::thread::id asker;
    auto ask = [&](const std::string& signal) {
      // A separate thread tells the cases apart: HandTo runs the quit on the test's thread, Ask on
      // this one.
      std::thread t([&] {
        asker = std::this_thread::get_id();
        request.Ask(signal);
      });
      t.join();
    };
    if (c.asked_first) {
      ask("TERM");
      EXPECT_TRUE(quits.empty());
      request.HandTo(quit);
      EXPECT_EQ(ran_on, std::this_thread::get_id());
    } else {
      request.HandTo(quit);
      EXPECT_TRUE(quits.empty());
      ask("TERM");
      EXPECT_EQ(ran_on, asker);
    }
    // Finds signal_ set and returns, so TERM stays the one entry.
    ask("INT");
    EXPECT_EQ(quits, std::vector<std::string>{"TERM"}) << c.asked_first;
    EXPECT_EQ(request.Asked(), "TERM");
  }
}

TEST(QuitRequest, TakingItBackWaitsForAQuitThatRuns) {
  quitRequest request;
  EXPECT_EQ(request.Asked(), std::nullopt);
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> returned = false;
  request.HandTo([&](const std::string&) {
    entered.set_value();
    release.get_future().wait();
    returned = true;
  });
  std::thread asker([&] { request.Ask("HUP"); });
  // Without this wait TakeBack could clear quit_ before the ask, and the callback would never run.
  entered.get_future().wait();
  std::thread taker([&] {
    request.TakeBack();
    // The callback sets this as its last step, so TakeBack must not return before it.
    EXPECT_TRUE(returned.load());
  });
  release.set_value();
  taker.join();
  asker.join();
}

}  // namespace
}  // namespace tovik::app
