/*
 * Calls the handlers made by SyncHandler and Middleware directly on hand-built requests, with no
 * server in between. The fixture registers three channels on a router. Its tests compare the
 * status and the exact text of the body, so key order and spacing of the answer count. The
 * middleware test puts fake handlers in both places, so it checks the choice by path and nothing
 * of the endpoint itself.
 */
#include "ipc/sync.hpp"

#include <gtest/gtest.h>

namespace tovik::ipc {
namespace {

// SyncHandler never looks at the path, so the default serves the endpoint's tests; only the
// middleware test passes its own.
http::Request Post(std::string body, std::string path = std::string(kSyncPath)) {
  http::Request req;
  req.method = "POST";
  req.path = std::move(path);
  req.body = std::move(body);
  return req;
}

// std::get throws when the body holds another alternative than text, which fails the test.
std::string BodyText(const http::Response& resp) { return std::get<std::string>(resp.body); }

class SyncTest : public ::testing::Test {
 protected:
  SyncTest() {
    // Returns what Dispatch handed over. Each argument arrives as JSON text, so the string x shows
    // up with its quotes as "\"x\"".
    router_.Handle("echo", [](const Context& ctx, const Call& call) -> Result<json::Value> {
      const auto* tag = ctx.Value("tag");
      return json::Value{{"window", call.Window},
                         {"args", call.Args},
                         {"tag", tag ? std::any_cast<std::string>(*tag) : ""}};
    });
    router_.Handle("nothing",
                   [](const Context&, const Call&) -> Result<json::Value> { return nullptr; });
    // The blank after the comma would be lost if the endpoint parsed this text and wrote it again.
    router_.Handle("encoded", [](const Context&, const Call&) -> Result<Reply> {
      return Reply::Encoded(R"([1, "\u00e9"])");
    });
  }

  // Declared before sync_, as members are built in this order and the handler keeps a reference to
  // the router. Channels registered later, in the constructor's body, are found all the same.
  Router router_;
  http::Handler sync_ = SyncHandler(router_);
};

TEST_F(SyncTest, AnswersWithResultOrError) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {R"({"channel": "echo", "args": [1, {"a": [true]}, "x"], "extra": 0})",
       R"({"result":{"window":"","args":["1","{\"a\":[true]}","\"x\""],"tag":""}})"},
      {R"({"CHANNEL": "echo"})", R"({"result":{"window":"","args":[],"tag":""}})"},
      {R"({"channel": "nothing", "args": null})", R"({"result":null})"},
      // Text the handler encoded goes in as it stands.
      {R"({"channel": "encoded"})", R"({"result":[1, "\u00e9"]})"},
      {R"({"channel": "nope"})", R"({"result":null,"error":"ipc: unknown channel: \"nope\""})"},
      // A lone surrogate, as a page's string may hold one, reads as U+FFFD.
      {R"({"channel": "echo", "args": ["a\ud800"], "x\udc00": 1})",
       "{\"result\":{\"window\":\"\",\"args\":[\"\\\"a\xef\xbf\xbd\\\"\"],\"tag\":\"\"}}"},
      // Only the first JSON value counts.
      {R"({"channel": "nothing"} {"channel": "nope"} ]]] not json)", R"({"result":null})"},
  };
  for (const auto& c : cases) {
    http::Response resp = sync_(Post(c.body));
    // An unknown channel gives 200 too: the error travels in the body, and the status only tells
    // whether the request could be read.
    EXPECT_EQ(resp.status, 200) << c.body;
    EXPECT_EQ(resp.headers.Get("Content-Type"), "application/json");
    EXPECT_EQ(BodyText(resp), c.want) << c.body;
  }
}

TEST_F(SyncTest, UsesTheRequestContext) {
  http::Request req = Post(R"({"channel": "echo"})");
  // The value must be a std::string: echo casts to exactly that type, and any_cast throws for a
  // string literal's pointer.
  req.context = Context::Background().WithValue("tag", std::string("from-request"));
  EXPECT_EQ(BodyText(sync_(req)), R"({"result":{"window":"","args":[],"tag":"from-request"}})");
}

TEST_F(SyncTest, RefusesOtherMethodsAndUnreadableBodies) {
  // The body is a good one, so the 405 can only come from the method.
  http::Request get = Post(R"({"channel": "echo"})");
  get.method = "GET";
  http::Response resp = sync_(get);
  EXPECT_EQ(resp.status, 405);
  EXPECT_EQ(BodyText(resp), "method not allowed");

  for (std::string body : {"", "   ", "not json", R"({"channel": ""})", "{}", "null", R"(["echo"])",
                           R"({"channel": 5})", R"({"channel": "echo", "args": {}})",
                           R"({"channel": "echo", "args": [1,)"}) {
    http::Response bad = sync_(Post(body));
    EXPECT_EQ(bad.status, 400) << body;
    EXPECT_EQ(BodyText(bad), "bad request") << body;
  }
  // Nesting too deep to copy safely is unreadable too, not a crash.
  std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
  // The brackets take 600,000 bytes, which is below kSyncBodyLimit, so the depth is refused here
  // and not the length.
  EXPECT_EQ(sync_(Post(R"({"channel": "echo", "args": [)" + deep + "]}")).status, 400);
}

// A body of `size` bytes whose one JSON value ends at its last byte.
std::string BodyOfSize(size_t size) {
  // The head has 33 bytes and the tail 3, so a body of 1,048,576 bytes gets 1,048,540 letters. A
  // `size` below 36 would wrap around.
  std::string head = R"({"channel": "nothing", "args": [")";
  std::string tail = R"("]})";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

TEST_F(SyncTest, FirstValueMustEndWithinTheLimit) {
  EXPECT_EQ(sync_(Post(BodyOfSize(kSyncBodyLimit))).status, 200);
  // The handler reads only the first kSyncBodyLimit bytes, so the closing brace is cut off and the
  // value stays unfinished.
  EXPECT_EQ(sync_(Post(BodyOfSize(kSyncBodyLimit + 1))).status, 400);
  // What follows a value that ends in time does not matter, however long.
  std::string padded = R"({"channel": "nothing"})" + std::string(2 * kSyncBodyLimit, ' ') + "x";
  EXPECT_EQ(sync_(Post(padded)).status, 200);
}

TEST(Middleware, OnlyTheExactPathReachesTheEndpoint) {
  auto answer = [](std::string text) {
    return [text](const http::Request&) { return http::Response::Text(200, text); };
  };
  http::Handler chain = Middleware(answer("sync"), answer("next"));
  struct Case {
    std::string method, path, want;
  } cases[] = {
      {"POST", "/__tovik/ipc-sync", "sync"},      {"GET", "/__tovik/ipc-sync", "sync"},
      {"POST", "/__tovik/ipc-sync/", "next"},     {"POST", "/__tovik/ipc-syncx", "next"},
      {"GET", "/drop_window/index.html", "next"},
  };
  for (const auto& c : cases) {
    http::Request req = Post("", c.path);
    req.method = c.method;
    EXPECT_EQ(BodyText(chain(req)), c.want) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace tovik::ipc
