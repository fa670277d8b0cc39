/*
 * Tests the retry loop and the body readers against a loopback server. Answer sets the standing
 * reply for a path and Script puts faults ahead of it, so a test can say how many attempts fail
 * before one succeeds. Most retry tests use a clock that spends sleeps at once and records them,
 * which lets them compare the exact waits; counts of requests or of builder calls show how many
 * attempts were made.
 */
#include "clouds/replies.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/eventually.hpp"
#include "base/testing/loopback_server.hpp"
#include "base/testing/manual_clock.hpp"
#include "clouds/testing/test_session.hpp"

namespace tovik::clouds {
namespace {

using namespace std::chrono_literals;
using Waits = std::vector<Duration>;

// Back-off waits are spent at once and recorded.
std::shared_ptr<ManualClock> SpendingClock() {
  auto clock = std::make_shared<ManualClock>();
  clock->SpendSleeps();
  return clock;
}

// The handler runs after this function has returned, so it holds its own copies of the status and
// the body.
void Answer(test::LoopbackServer& server, const std::string& path, int status,
            std::string body = "ok") {
  server.Route("GET", path, [status, body](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "text/plain");
  });
}

RequestBuilder Get(std::string url) {
  return [url](const Context&) -> Result<http::OutgoingRequest> {
    return http::OutgoingRequest{.url = url};
  };
}

// Only a value made of digits alone counts as seconds, so a date, "-1", "x" and an empty value all
// fall back to the first back-off of 500 ms. A "0" is still a wait asked of the clock, of no
// length. The last two values are the largest int64_t and one too long for it; both end at the
// cap.
TEST(Retry, RetryAfterIsWholeSecondsCappedElseTheBackoff) {
  struct Case {
    std::string header;
    Waits waits;
  };
  // One busy reply with the header, then success; the wait is the only thing that differs.
  std::vector<Case> cases = {
      {"0", {0ms}},
      {"2", {2s}},
      {"Wed, 21 Oct 2026 07:28:00 GMT", {500ms}},
      {"-1", {500ms}},
      {"x", {500ms}},
      {"99999999", {60s}},
      {"", {500ms}},
      {"9223372036854775807", {60s}},
      {"123456789012345678901234567890", {60s}},
  };
  test::LoopbackServer server;
  Answer(server, "/item", 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // A new clock for each case, so the recorded sleeps are this case's alone.
    auto clock = SpendingClock();
    auto client = testing::LoopbackClient();
    server.Script("GET", "/item", {test::Fault{.status = 503, .retry_after = c.header}});
    auto resp = doRetry(Context::Background(clock), *client, Get(server.base() + "/item"));
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status(), 200);
    EXPECT_EQ(clock->SleepsAsked(), c.waits);
  }
}

// Running out of attempts on busy replies is not an error: the caller gets the last reply with its
// status and headers.
TEST(Retry, FourBusyRepliesGiveTheFourthAfterThreeWaits) {
  test::LoopbackServer server;
  Answer(server, "/item", 200);
  auto clock = SpendingClock();
  auto client = testing::LoopbackClient();
  server.Script("GET", "/item",
                {test::Fault{.status = 503}, test::Fault{.status = 429}, test::Fault{.status = 502},
                 test::Fault{.status = 503, .retry_after = "7"}});
  auto resp = doRetry(Context::Background(clock), *client, Get(server.base() + "/item"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status(), 503);
  // The fourth reply's 7 seconds are not among the waits below, since no attempt follows it.
  EXPECT_EQ(resp->headers().Get("Retry-After"), "7");
  EXPECT_EQ(clock->SleepsAsked(), (Waits{500ms, 1s, 2s}));
  EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(Retry, OtherStatusesComeBackAtOnce) {
  test::LoopbackServer server;
  auto clock = SpendingClock();
  auto client = testing::LoopbackClient();
  // 501 is here because it is a server error that retryable leaves out.
  for (int status : {400, 401, 404, 501}) {
    Answer(server, "/item", status);
    auto resp = doRetry(Context::Background(clock), *client, Get(server.base() + "/item"));
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status(), status);
  }
  EXPECT_TRUE(clock->SleepsAsked().empty());
}

// With no reply to read a Retry-After from, the waits are the plain back-off. The builder runs
// once per attempt, and no wait follows the fourth failure.
TEST(Retry, TransportFailuresAreTriedFourTimesAndTheLastGivenBack) {
  auto clock = SpendingClock();
  auto client = testing::LoopbackClient();
  int port = test::ClosedPort();
  int built = 0;
  auto resp = doRetry(
      Context::Background(clock), *client, [&](const Context&) -> Result<http::OutgoingRequest> {
        ++built;
        return http::OutgoingRequest{.url = "http://127.0.0.1:" + std::to_string(port) +
                                            "/x?secret=1"};
      });
  ASSERT_FALSE(resp);
  EXPECT_EQ(built, 4);
  EXPECT_EQ(clock->SleepsAsked(), (Waits{500ms, 1s, 2s}));
  const std::string& text = resp.error().Message();
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  // The error text names the host but must leave out the query, which can hold credentials.
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

// The server redirects /loop to itself, so trying again would only repeat the loop.
TEST(Retry, ARedirectLoopIsFinal) {
  test::LoopbackServer server;
  server.Route("GET", "/loop", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.base() + "/loop");
  });
  auto clock = SpendingClock();
  auto client = testing::LoopbackClient();
  int built = 0;
  auto resp = doRetry(Context::Background(clock), *client,
                      [&](const Context&) -> Result<http::OutgoingRequest> {
                        ++built;
                        return http::OutgoingRequest{.url = server.base() + "/loop?secret=1"};
                      });
  ASSERT_FALSE(resp);
  EXPECT_TRUE(Is(resp.error(), http::ErrRedirectLoop)) << resp.error().Message();
  EXPECT_EQ(resp.error().Message(), "GET " + server.base() + ": too many redirects");
  // Redirects are followed within a single Send, so the builder runs once although the server sees
  // eleven requests.
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(clock->SleepsAsked().empty());
  // The first request and ten redirects.
  EXPECT_EQ(server.Requests().size(), 11u);
}

TEST(Retry, CancelDuringTheBackoffEndsAtOnce) {
  test::LoopbackServer server;
  Answer(server, "/item", 200);
  server.Script("GET", "/item", {test::Fault{.status = 503, .retry_after = "60"}});
  // This clock isn't told to spend sleeps, so the back-off blocks until the context is cancelled.
  auto clock = std::make_shared<ManualClock>();
  Context ctx = Context::Background(clock).WithCancel();
  // The wait, cancelled once it has begun: it must not sit out its minute.
  std::thread canceller([&] {
    // Cancelling only once a sleeper is seen makes the cancel land in the wait; any earlier and
    // doRetry could end before its request was sent.
    EXPECT_TRUE(test::Eventually([&] { return clock->Sleepers() == 1; }));
    ctx.Cancel();
  });
  auto resp = doRetry(ctx, *testing::LoopbackClient(), Get(server.base() + "/item"));
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(Is(resp.error(), ErrCancelled));
  EXPECT_EQ(resp.error().Message(), "cancelled");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A builder that fails has nothing to send, and its error comes back word for word. The second
// half checks that a context already ended gives ErrCancelled.
TEST(Retry, ABuilderErrorIsGivenBackWithoutRetrying) {
  auto clock = SpendingClock();
  auto client = testing::LoopbackClient();
  int built = 0;
  auto resp = doRetry(Context::Background(clock), *client,
                      [&](const Context&) -> Result<http::OutgoingRequest> {
                        ++built;
                        return Fail(Error("opening chunk: gone"));
                      });
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(), "opening chunk: gone");
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(clock->SleepsAsked().empty());

  // doRetry looks at the context before it builds, so nothing is sent to this address.
  Context done = Context::Background().WithCancel();
  done.Cancel();
  auto cancelled = doRetry(done, *client, Get("http://127.0.0.1:1/"));
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(Is(cancelled.error(), ErrCancelled));
}

TEST(Replies, BodiesAreReadWithinTheirBoundAndErrorsCarryTheReply) {
  test::LoopbackServer server;
  // Longer than kBodyLimit, so the error's body must be cut from 100,000 to 65,536 bytes.
  Answer(server, "/big", 500, std::string(100'000, 'e'));
  auto client = testing::LoopbackClient();
  auto resp = client->Send(Context::Background(), {.url = server.base() + "/big"});
  ASSERT_TRUE(resp);
  Error err = httpError("Drive upload init", *resp);
  EXPECT_EQ(http::StatusOf(err), 500);
  ASSERT_TRUE(err.Detail<http::StatusDetail>());
  EXPECT_EQ(err.Detail<http::StatusDetail>()->op, "Drive upload init");
  EXPECT_EQ(err.Detail<http::StatusDetail>()->body.size(), kBodyLimit);
  EXPECT_TRUE(err.Message().starts_with("Drive upload init: HTTP 500: eee"));
  // The status is still found after the error has been wrapped in another, and an error that never
  // had one gives 0.
  EXPECT_EQ(http::StatusOf(Errorf("syncing: {}", err)), 500);
  EXPECT_EQ(http::StatusOf(Error("other")), 0);

  EXPECT_TRUE(revokedRefresh(401, ""));
  EXPECT_TRUE(revokedRefresh(400, R"({"error":"invalid_grant"})"));
  // A 400 needs the "invalid_grant" text to count as revoked, a 401 counts whatever its body, and
  // the text alone under another status doesn't.
  EXPECT_FALSE(revokedRefresh(400, R"({"error":"invalid_request"})"));
  EXPECT_FALSE(revokedRefresh(403, "invalid_grant"));
}

}  // namespace
}  // namespace tovik::clouds
