// How the shell runs the calls of pages: their contexts, their order, the cap on workers, and
// what a page's reload tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ipc/bridge.hpp"
#include "ipc/router.hpp"
#include "shell/testing/fake_app.hpp"

namespace tovik::shell {
namespace {

// State the test and the calls share: a gate the calls wait at, and what they saw.
struct Board {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int running = 0;
  int most_running = 0;
  std::vector<int> started;
  int finished = 0;

  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  // Waits until `done` holds, under the lock.
  void Await(const std::function<bool()>& done) {
    std::unique_lock lock(mu);
    cv.wait(lock, done);
  }
};

std::unique_ptr<fake::App> NewApp(AppOptions options) {
  auto app = fake::App::New(std::move(options));
  EXPECT_TRUE(app);
  if (!app) return nullptr;
  EXPECT_TRUE((*app)->NewWindow(WindowOptions{.name = "a"}));
  EXPECT_TRUE((*app)->NewWindow(WindowOptions{.name = "b"}));
  return std::move(*app);
}

json::Value BridgeCall(const std::string& channel, json::Value args = json::Value::array()) {
  return json::Value::array({channel, args});
}

TEST(PageCalls, ALongCallEndsWhenTheApplicationQuits) {
  Board board;
  std::optional<Context> seen;
  Service service{"test", {}};
  service.methods["Long"] = [&](const Context& ctx, const json::Value&) -> Result<json::Value> {
    auto wake = ctx.OnDone([&] { board.Open(); });
    {
      std::lock_guard lock(board.mu);
      seen = ctx;
      board.started.push_back(0);
      board.cv.notify_all();
    }
    // Until the context ends, or the test gives up on it.
    board.Await([&] { return board.open; });
    if (auto err = ctx.Err()) return Fail(*err);
    return json::Value(nullptr);
  };
  AppOptions options;
  options.services = {service};
  auto app = NewApp(std::move(options));
  ASSERT_TRUE(app);

  app->CallFromPageLater("a", "test.Long", json::Value::array());
  board.Await([&] { return !board.started.empty(); });
  EXPECT_FALSE(seen->Done());
  app->Quit();
  EXPECT_TRUE(app->Root().Done());
  ASSERT_TRUE(seen->Err());
  EXPECT_TRUE(Is(*seen->Err(), ErrCancelled));
  board.Open();
}

// Calls and requests that never look at their context: the end of the application waits for
// them only as long as it is told, names each one it leaves, and they end later without it.
TEST(PageCalls, WhatIgnoresItsContextIsLeftRunningAtTheEndAndNamed) {
  // Shared with the calls, which end after the application.
  auto board = std::make_shared<Board>();
  auto hold = [board] {
    std::unique_lock lock(board->mu);
    board->started.push_back(0);
    board->cv.notify_all();
    board->cv.wait(lock, [&] { return board->open; });
    ++board->finished;
    board->cv.notify_all();
  };
  Service service{"test", {}};
  service.methods["Stuck"] = [hold](const Context&, const json::Value&) -> Result<json::Value> {
    hold();
    return json::Value(nullptr);
  };
  service.methods["InOrder"] = service.methods["Stuck"];
  service.serial.insert("InOrder");
  auto sink = std::make_shared<MemoryLogSink>();
  AppOptions options;
  options.services = {service};
  options.log = Logger({sink});
  options.quit_wait = std::chrono::milliseconds(20);
  options.middleware = {[hold](http::Handler next) -> http::Handler {
    return [hold, next](const http::Request& request) {
      if (request.path == "/stuck") hold();
      return next(request);
    };
  }};
  auto app = NewApp(std::move(options));
  ASSERT_TRUE(app);

  app->CallFromPageLater("a", "test.Stuck", json::Value::array({"copy-files"}));
  std::thread request([&] {
    auto answer = app->Request("a", {.method = "GET", .path = "/stuck"});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(Is(answer.error(), ErrQuitting));
  });
  // The second waits behind the first in its window's order.
  app->CallFromPageLater("b", "test.InOrder", json::Value::array());
  app->CallFromPageLater("b", "test.InOrder", json::Value::array());
  board->Await([&] { return board->started.size() == 3; });
  app->Quit();
  EXPECT_FALSE(app->Shutdown());
  request.join();
  app.reset();

  std::vector<std::string> left;
  for (const std::string& line : sink->Lines()) {
    if (line.find("level=WARN msg=\"quit left a page request running\" ") == std::string::npos) {
      continue;
    }
    left.push_back(line.substr(line.find("request=")));
  }
  std::ranges::sort(left);
  EXPECT_EQ(left,
            (std::vector<std::string>{"request=\"GET /stuck\"\n", "request=\"serial calls of b\"\n",
                                      "request=\"test.Stuck copy-files\"\n"}));
  // They end on their own; the call still waiting in its window's order never runs.
  board->Open();
  board->Await([&] { return board->finished == 3; });
  EXPECT_EQ(board->started.size(), 3u);
}

TEST(PageCalls, AWindowsSendsRunOneAtATimeInArrivalOrderWhileInvokesRunAtOnce) {
  Board board;
  ipc::Router router;
  router.Handle("step", [&](const Context&, const ipc::Call& call) -> Result<json::Value> {
    int index = 0;
    if (auto r = call.Arg(0, index); !r) return Fail(r.error());
    std::unique_lock lock(board.mu);
    board.started.push_back(index);
    board.most_running = std::max(board.most_running, ++board.running);
    board.cv.notify_all();
    // The first holds the window's sends up until the test opens the gate.
    if (index == 0) board.cv.wait(lock, [&] { return board.open; });
    --board.running;
    ++board.finished;
    board.cv.notify_all();
    return json::Value(nullptr);
  });
  router.Handle("probe", [](const Context&, const ipc::Call& call) -> Result<json::Value> {
    return json::Value(call.Window);
  });
  ipc::Bridge bridge(router, Logger());
  AppOptions options;
  options.services = {BridgeService(bridge)};
  auto app = NewApp(std::move(options));
  ASSERT_TRUE(app);
  const std::string send = std::string(BridgeName()) + ".Send";
  const std::string invoke = std::string(BridgeName()) + ".Invoke";

  constexpr int kSends = 30;
  for (int i = 0; i < kSends; ++i) app->CallFromPageLater("a", send, BridgeCall("step", {i}));
  board.Await([&] { return !board.started.empty(); });
  // While the first send waits, an invoke of the same window and a send of another one answer.
  auto probe = app->CallFromPage("a", invoke, BridgeCall("probe"));
  ASSERT_TRUE(probe);
  EXPECT_EQ(*probe, (json::Value{{"v", "a"}}));
  std::mutex answered_mu;
  std::condition_variable answered_cv;
  bool answered = false;
  app->CallFromPageLater("b", send, BridgeCall("probe"), [&](Result<json::Value>) {
    std::lock_guard lock(answered_mu);
    answered = true;
    answered_cv.notify_all();
  });
  {
    std::unique_lock lock(answered_mu);
    answered_cv.wait(lock, [&] { return answered; });
  }
  {
    std::lock_guard lock(board.mu);
    EXPECT_EQ(board.started, std::vector<int>{0});
  }

  board.Open();
  board.Await([&] { return board.finished == kSends; });
  std::vector<int> in_order(kSends);
  for (int i = 0; i < kSends; ++i) in_order[i] = i;
  EXPECT_EQ(board.started, in_order);
  EXPECT_EQ(board.most_running, 1);
}

TEST(PageCalls, CallsPastTheWorkerCapWaitTheirTurn) {
  Board board;
  Service service{"test", {}};
  // Blocks until the gate opens.
  service.methods["Hold"] = [&](const Context&, const json::Value& args) -> Result<json::Value> {
    std::unique_lock lock(board.mu);
    board.started.push_back(args[0].get<int>());
    board.cv.notify_all();
    board.cv.wait(lock, [&] { return board.open; });
    ++board.finished;
    board.cv.notify_all();
    return json::Value(nullptr);
  };
  std::unique_ptr<fake::App>* self = nullptr;
  // Waits for a dialog, which the UI thread answers without a worker.
  service.methods["Ask"] = [&](const Context&, const json::Value&) -> Result<json::Value> {
    auto chosen = (*self)->ShowMessage(MessageDialog{.buttons = {"OK", "Cancel"}});
    if (!chosen) return Fail(chosen.error());
    return json::Value(*chosen);
  };
  AppOptions options;
  options.services = {service};
  options.max_workers = 2;
  auto app = NewApp(std::move(options));
  ASSERT_TRUE(app);
  self = &app;
  app->AnswerMessages([](const MessageDialog&) { return 1; });

  // A call that waits on a dialog is answered while the other worker is free.
  app->CallFromPageLater("a", "test.Hold", json::Value::array({1}));
  board.Await([&] { return board.started.size() == 1; });
  EXPECT_EQ(app->CallFromPage("b", "test.Ask", json::Value::array()), json::Value(1));

  // With both workers held, a third call waits in the queue until one is free.
  app->CallFromPageLater("a", "test.Hold", json::Value::array({2}));
  board.Await([&] { return board.started.size() == 2; });
  app->CallFromPageLater("b", "test.Hold", json::Value::array({3}));
  {
    std::lock_guard lock(board.mu);
    EXPECT_EQ(board.started, (std::vector<int>{1, 2}));
  }
  board.Open();
  board.Await([&] { return board.finished == 3; });
  EXPECT_EQ(board.started, (std::vector<int>{1, 2, 3}));
}

TEST(PageCalls, APageLoadedAgainTellsOfItsReload) {
  AppOptions options;
  auto app = NewApp(std::move(options));
  ASSERT_TRUE(app);
  auto window = app->FindWindow("a");
  Board board;
  window->On(Event::Reloaded, [&] {
    std::lock_guard lock(board.mu);
    ++board.finished;
  });
  auto flush = [&] {
    (void)app->RunOnUI([] {});
    std::atomic<bool> done = false;
    app->PostEvent([&] {
      std::lock_guard lock(board.mu);
      done = true;
      board.cv.notify_all();
    });
    board.Await([&] { return done.load(); });
  };
  // The first load is no reload.
  flush();
  EXPECT_EQ(board.finished, 0);
  app->LoadPage("a");
  app->LoadPage("a");
  flush();
  EXPECT_EQ(board.finished, 2);
}

}  // namespace
}  // namespace tovik::shell
