/*
 * Sends real requests from the HTTP client to fake servers on loopback, and checks the replies as
 * well as the requests the servers logged. Most tests set a route, send once, and either read the
 * body to its end or expect an error from a particular stage: the address check, the wait for the
 * head, the TLS handshake or the reading of the body. Scripted faults hold a reply back or cut it
 * short. The last test shows that the test process itself ends when a connection would leave
 * loopback.
 */
#include "clouds/http_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/temp_dir.hpp"
#include "clouds/replies.hpp"
#include "clouds/testing/fake_server.hpp"
#include "clouds/testing/test_certs.hpp"
#include "clouds/testing/test_session.hpp"

namespace tovik::clouds {
namespace {

using namespace std::chrono_literals;
using testing::FakeServer;
using testing::Fault;

// Letters that depend on their position, so lost, doubled or swapped pieces show. The second term
// shifts the sequence by one letter at each 4099 bytes, breaking the plain repeat every 26: byte
// 4099 is 'q' where the first term alone would give 'p'.
std::string Pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  return out;
}

// Gathers the body in reads of at most `piece` bytes. A count of 0 is the end, so `piece` must be
// above 0, or the body would look empty. On an error the bytes gathered so far are dropped.
Result<std::string> ReadAll(Response& resp, size_t piece) {
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    auto n = resp.Read(buf.data(), buf.size());
    if (!n) return Fail(n.error());
    if (*n == 0) return out;
    out.append(buf.data(), *n);
  }
}

TEST(HTTPClient, RepliesStreamWhateverSizeTheReaderAsksFor) {
  FakeServer server;
  // The 17 extra bytes keep the length from being a multiple of the smaller read sizes, so those
  // end on a partial read; the largest size exceeds the whole body.
  const std::string content = Pattern(3 * 1024 * 1024 + 17);
  server.Route("GET", "/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  auto client = testing::LoopbackClient();
  for (size_t piece : {size_t{1000}, size_t{65536}, size_t{4 << 20}}) {
    SCOPED_TRACE(piece);
    auto resp = client->Send(Context::Background(), {.url = server.base() + "/file"});
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status(), 200);
    auto body = ReadAll(*resp, piece);
    ASSERT_TRUE(body) << body.error().Message();
    // Compared as a bool, since EXPECT_EQ would print both strings, megabytes long, on a mismatch.
    EXPECT_TRUE(*body == content);
  }
}

TEST(HTTPClient, BodiesGoWithTheirLengthAndNothingUnasked) {
  FakeServer server;
  for (const char* m : {"POST", "PUT", "PATCH"}) {
    server.Route(m, "/up",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
  }
  auto client = testing::LoopbackClient();
  const std::string data = Pattern(3 * 1024 * 1024);
  struct Case {
    std::string method;
    bool body;
  };
  for (const Case& c : std::vector<Case>{{"POST", false}, {"PUT", true}, {"PATCH", true}}) {
    SCOPED_TRACE(c.method);
    // The log is shared by the cases, and each expects exactly one request in it.
    server.ClearLog();
    HTTPRequest req{.method = c.method, .url = server.base() + "/up"};
    // The factory is called once for one reader. It reads from `data`, which therefore has to
    // outlive the send.
    if (c.body) req.body = bytesBody(data)();
    auto resp = client->Send(Context::Background(), std::move(req));
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status(), 201);
    auto logged = server.Requests();
    ASSERT_EQ(logged.size(), 1u);
    // A POST without a body must still state a length of 0.
    EXPECT_EQ(logged[0].Header("Content-Length"), c.body ? std::to_string(data.size()) : "0");
    EXPECT_EQ(logged[0].Header("Transfer-Encoding"), "");
    // Left to itself, libcurl adds a form Content-Type to a POST and may add "Expect:
    // 100-continue" to a large body, so the absence of both has to be checked.
    EXPECT_EQ(logged[0].Header("Content-Type"), "");
    EXPECT_EQ(logged[0].Header("Expect"), "");
    EXPECT_EQ(logged[0].body_sha256, testing::Sha256Hex(c.body ? data : ""));
  }
}

TEST(HTTPClient, OnlyGetFollowsRedirectsAndTheTokenStaysWithItsOrigin) {
  FakeServer api;
  FakeServer other;
  other.Route("GET", "/blob", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("blob", "text/plain");
  });
  // The two servers differ in port and so in origin, which makes this redirect one that must lose
  // the token.
  for (const char* m : {"GET", "PUT"}) {
    api.Route(m, "/moved", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other.base() + "/blob");
    });
  }
  auto client = testing::LoopbackClient();
  HTTPRequest get{.url = api.base() + "/moved"};
  get.headers.Set("Authorization", "Bearer secret");
  auto resp = client->Send(Context::Background(), get);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status(), 200);
  EXPECT_EQ(readBody(*resp), "blob");
  auto logged = other.Requests("GET", "/blob");
  ASSERT_EQ(logged.size(), 1u);
  // The blob arrived, so the redirect was followed, but without the Authorization header.
  EXPECT_EQ(logged[0].Header("Authorization"), "");

  HTTPRequest put{.method = "PUT", .url = api.base() + "/moved", .body = bytesBody("x")()};
  auto not_followed = client->Send(Context::Background(), std::move(put));
  ASSERT_TRUE(not_followed);
  EXPECT_EQ(not_followed->status(), 302);
  // The one request is the earlier GET; the PUT got its 302 back as the reply and went no further.
  EXPECT_EQ(other.Requests().size(), 1u);
}

TEST(HTTPClient, PlainHttpOnlyToLoopbackAndOnlyWhenAllowed) {
  FakeServer server;
  // Default options: plain http is refused even to loopback.
  auto strict = std::make_shared<HTTPClient>();
  auto loopback = testing::LoopbackClient();
  struct Case {
    std::shared_ptr<HTTPClient> client;
    std::string url;
    std::string error;
  };
  // The expected messages stop at the origin, so the token in the query doesn't leak into an
  // error; a port not given is filled in as 80. The last two cases fail on the scheme and on the
  // form of the address.
  std::vector<Case> cases = {
      {strict, server.base() + "/x?token=1",
       "clouds: refusing plain http to http://127.0.0.1:" + std::to_string(server.port())},
      {loopback, "http://example.com/x?token=1",
       "clouds: refusing plain http to http://example.com:80"},
      {loopback, "ftp://127.0.0.1/x", "clouds: only https addresses are used"},
      {loopback, "not an address", "clouds: not a valid address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto resp = c.client->Send(Context::Background(), {.url = c.url});
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().Message(), c.error);
  }
  // The refusals must come before anything is sent, not after a reply.
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HTTPClient, CancellingEndsAWaitForTheReplyAtOnce) {
  FakeServer server;
  server.Route("GET", "/slow", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("late", "text/plain");
  });
  server.Script("GET", "/slow", {Fault{.hold = true}});
  auto client = testing::LoopbackClient();
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    // Once the server holds the request, nothing but the cancel can end the wait.
    EXPECT_TRUE(test::Eventually([&] { return !server.Requests().empty(); }));
    // Reached even if the check above fails, as EXPECT_TRUE doesn't leave the function. Otherwise
    // the main thread would sit in Send until the header limit.
    ctx.Cancel();
  });
  auto resp = client->Send(ctx, {.url = server.base() + "/slow"});
  // Joins before the first ASSERT, which returns from the test on failure: destroying a thread
  // still joinable would terminate the process. The thread also refers to `ctx` and `server`,
  // locals of this test.
  canceller.join();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(Is(resp.error(), tovik::ErrCancelled)) << resp.error().Message();
}

TEST(HTTPClient, AReplyHeadLateBeyondTheLimitIsAFailure) {
  FakeServer server;
  server.Route("GET", "/slow", [](const httplib::Request&, httplib::Response&) {});
  server.Script("GET", "/slow", {Fault{.hold = true}});
  // Built by hand for its short limit; the held reply then outlasts it without a long wait, and
  // the error names that limit.
  HTTPClient client({.header_timeout = 50ms, .loopback_http = true});
  auto resp = client.Send(Context::Background(), {.url = server.base() + "/slow"});
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(),
            "http://127.0.0.1:" + std::to_string(server.port()) + ": no reply within 50 ms");
}

TEST(HTTPClient, ABodyCutShortIsAReadingError) {
  FakeServer server;
  server.Route("GET", "/cut", [](const httplib::Request&, httplib::Response&) {});
  server.Script("GET", "/cut", {Fault{.drop = true}});
  auto client = testing::LoopbackClient();
  auto resp = client->Send(Context::Background(), {.url = server.base() + "/cut"});
  // The send succeeds because the head arrived. The cut shows up only while reading, and must be
  // an error there: taken for the end, it would pass a truncated body off as whole.
  ASSERT_TRUE(resp);
  auto body = ReadAll(*resp, 65536);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().Message().starts_with("reading reply from http://127.0.0.1:"))
      << body.error().Message();
}

TEST(HTTPClient, TLSPeersAreVerified) {
  testing::TestCerts certs;
  FakeServer server(certs.server, certs.server_key);
  server.Route("GET", "/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  test::TempDir temp("ca");
  std::string ca_file = temp.Path("ca.pem");
  ASSERT_TRUE(WriteFileAtomic(ca_file, certs.CAPEM()));

  // Plain http stays off here, so the reply can have come only over https.
  HTTPClient trusting({.ca_file = ca_file});
  auto resp = trusting.Send(Context::Background(), {.url = server.base() + "/x"});
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(readBody(*resp), "secure");

  // The same server without the test's CA: its certificate must now be refused. Looking for the
  // word "certificate" tells this from a connection that failed for another reason.
  HTTPClient system_trust;
  auto refused = system_trust.Send(Context::Background(), {.url = server.base() + "/x"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("certificate"), std::string::npos)
      << refused.error().Message();
}

TEST(LoopbackGuard, AConnectionBeyondLoopbackEndsTheTest) {
  // This style runs the test binary anew for the child instead of just forking, which is
  // unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HTTPClient client;
        (void)client.Send(Context::Background(), {.url = "https://192.0.2.1/"});
      },
      "outside loopback");
}

}  // namespace
}  // namespace tovik::clouds
