/*
 * Checks the channel table: registration and its errors, the order of names, what dispatch gives
 * for unknown, throwing and ordinary handlers, and that running handlers hold up neither each
 * other nor a registration. Each test fills its own Router, so no state passes between them.
 */
#include "ipc/router.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "base/guard.hpp"

namespace tovik::ipc {
namespace {

Handler Returning(json::Value v) {
  return [v](const Context&, const Call&) -> Result<json::Value> { return v; };
}

TEST(Router, DuplicatesKeepTheFirstHandlerAndGiveOneLineEach) {
  Router r;
  EXPECT_FALSE(r.Err());
  r.Handle("get-theme", Returning("first"));
  r.Handle("get-theme", Returning("second"));
  r.Handle("say \"hi\"", Returning(1));
  r.Handle("say \"hi\"", Returning(2));

  auto result = r.Dispatch(Context::Background(), Call{"get-theme", "", {}});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result->Decode(), "first");
  auto err = r.Err();
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(*err, ErrDuplicateHandler));
  EXPECT_EQ(err->Message(),
            "ipc: duplicate handler: \"get-theme\"\n"
            "ipc: duplicate handler: \"say \\\"hi\\\"\"");
}

TEST(Router, ChannelsAreSortedByByte) {
  Router r;
  // The expected order follows the bytes: "B" is 0x42, "a" is 0x61 and comes before the longer
  // "a-b", and 0xC3 lies above all of ASCII.
  for (const char* name : {"b", "a-b", "B", "a", "\xC3\xA9"}) {
    r.Handle(name, [](const Context&, const Call&) -> Result<Reply> { return nullptr; });
  }
  EXPECT_EQ(r.Channels(), (std::vector<std::string>{"B", "a", "a-b", "b", "\xC3\xA9"}));
}

TEST(Router, UnknownChannels) {
  Router r;
  // The line break in the name must show up escaped in the error, which keeps the message on one
  // line.
  auto unknown = r.Dispatch(Context::Background(), Call{"nope\n", "drop", {}});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(Is(unknown.error(), ErrUnknownChannel));
  EXPECT_EQ(unknown.error().Message(), R"(ipc: unknown channel: "nope\n")");
}

// A handler that throws answers with an error like any failing one.
TEST(Router, AThrowingHandlerGivesAnError) {
  Router r;
  r.Handle("explode", [](const Context&, const Call&) -> Result<json::Value> {
    throw std::out_of_range("index 3");
  });
  auto got = r.Dispatch(Context::Background(), Call{"explode", "drop", {}});
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrUnexpected));
  EXPECT_EQ(got.error().Message(), "unexpected exception in explode: index 3");
}

TEST(Router, PassesContextAndCallThrough) {
  Router r;
  r.Handle("whoami", [](const Context& ctx, const Call& call) -> Result<json::Value> {
    const auto* v = ctx.Value("k");
    // The arguments come out as strings because handlers get them as raw JSON text, so "1" isn't
    // the number 1.
    return json::Value{call.Window, call.Args, v ? std::any_cast<int>(*v) : 0};
  });
  auto result =
      r.Dispatch(Context::Background().WithValue("k", 9), Call{"whoami", "drop", {"1", "\"x\""}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Encode(), R"(["drop",["1","\"x\""],9])");
}

// Handlers of one channel run side by side, and registering does not wait for running ones.
TEST(Router, DispatchRunsHandlersConcurrently) {
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  bool registered = false;
  Router r;
  r.Handle("slow", [&](const Context&, const Call&) -> Result<json::Value> {
    std::unique_lock lock(mu);
    ++inside;
    cv.notify_all();
    // The time-out only turns a broken router into a failure instead of a hang.
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return inside == 2 && registered; });
  });
  auto dispatch = [&] { return r.Dispatch(Context::Background(), Call{"slow", "", {}}); };
  // Futures from std::async wait in their destructors, so even when an assertion leaves early, the
  // threads end before the router and mutex they use are destroyed.
  auto first = std::async(std::launch::async, dispatch);
  auto second = std::async(std::launch::async, dispatch);
  {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return inside == 2; });
  }
  // With both handlers still waiting, Handle could not take the write lock if Dispatch kept its
  // read lock while they ran.
  r.Handle("late", Returning(true));
  EXPECT_TRUE(r.Dispatch(Context::Background(), Call{"late", "", {}}));
  {
    std::lock_guard lock(mu);
    // Set under the mutex, so a handler can't miss the change between testing its condition and
    // going to sleep.
    registered = true;
  }
  cv.notify_all();

  for (auto* f : {&first, &second}) {
    auto result = f->get();
    ASSERT_TRUE(result);
    // True means the handler's condition was met; a time-out would have given false.
    EXPECT_EQ(*result->Decode(), true);
  }
}

}  // namespace
}  // namespace tovik::ipc
