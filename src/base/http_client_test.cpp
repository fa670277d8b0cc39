/*
 * Drives the HTTP client against real servers on loopback and checks both ends: what the caller
 * gets back and what the server logged. Most tests register a route, build a client, call Send and
 * pass the reply to ReadAll, which drains the body through Read. Scripted faults hold or drop an
 * answer, so cancellation, time limits and broken bodies can be produced on demand. Clients that
 * talk plain http must opt in, since the default options refuse it. Several tests compare whole
 * error messages, so a change of wording or of how an origin is written shows up here.
 */
#include "base/http_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/atomic_write.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/loopback_server.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/test_certs.hpp"

namespace tovik::http {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::LoopbackServer;

// Letters step by 7 and repeat every 26 bytes, and the i / 4099 term shifts them by one more every
// 4099 bytes. Index 1 gives 'h', while index 65536 gives 'x' where index 0 gives 'a', so a 64 KiB
// piece that is lost, repeated or swapped changes the content.
std::string Pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  return out;
}

// Only a read of 0 bytes ends the loop; a short read is just appended. An error discards what was
// gathered so far, so a cut body can't pass for a complete one. `piece` must be above 0, or the
// first read could not be told from the end.
Result<std::string> ReadAll(Reply& reply, size_t piece = 65536) {
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    auto n = reply.Read(buf.data(), buf.size());
    if (!n) return Fail(n.error());
    if (*n == 0) return out;
    out.append(buf.data(), *n);
  }
}

// Overwrites whatever plain_http the caller passed and keeps the other options, so a test names
// only the limit or rule it is about.
ClientOptions Loopback(ClientOptions options = {}) {
  options.plain_http = PlainHTTP::kLoopback;
  return options;
}

// The handler holds its own copy of the text because it runs after this function has returned.
void Text(LoopbackServer& server, const std::string& path, std::string text) {
  server.Route("GET", path, [text](const httplib::Request&, httplib::Response& res) {
    res.set_content(text, "text/plain");
  });
}

TEST(Client, RepliesStreamWhateverSizeTheReaderAsksFor) {
  LoopbackServer server;
  // The 17 odd bytes keep the length from being a multiple of the smaller pieces: 3145745 bytes
  // leave a last read of at most 745 for 1000 and 17 for 65536. The 4 MiB piece is larger than the
  // whole body.
  const std::string content = Pattern(3 * 1024 * 1024 + 17);
  server.Route("GET", "/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  Client client(Loopback());
  for (size_t piece : {size_t{1000}, size_t{65536}, size_t{4 << 20}}) {
    SCOPED_TRACE(piece);
    auto reply = client.Send(Context::Background(), {.url = server.base() + "/file"});
    ASSERT_TRUE(reply) << reply.error().Message();
    EXPECT_EQ(reply->status(), 200);
    auto body = ReadAll(*reply, piece);
    ASSERT_TRUE(body) << body.error().Message();
    // Compared as a bool, so a mismatch doesn't print megabytes of content.
    EXPECT_TRUE(*body == content);
  }
}

TEST(Client, BodiesGoWithTheirLengthAndNothingUnasked) {
  LoopbackServer server;
  for (const char* m : {"POST", "PUT", "PATCH"}) {
    server.Route(m, "/up",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
  }
  Client client(Loopback());
  const std::string data = Pattern(3 * 1024 * 1024);
  struct Case {
    std::string method;
    bool body;
  };
  // POST goes without a body on purpose: it must still announce a length of 0, while the other two
  // must announce 3145728.
  for (const Case& c : std::vector<Case>{{"POST", false}, {"PUT", true}, {"PATCH", true}}) {
    SCOPED_TRACE(c.method);
    // Empties the log so that logged[0] below is this round's request and not an earlier one.
    server.ClearLog();
    OutgoingRequest req{.method = c.method, .url = server.base() + "/up"};
    // The factory only views `data`, which therefore lives outside the loop; calling it gives a
    // reader that starts at the first byte.
    if (c.body) req.body = BytesBody(data)();
    auto reply = client.Send(Context::Background(), std::move(req));
    ASSERT_TRUE(reply) << reply.error().Message();
    EXPECT_EQ(reply->status(), 201);
    auto logged = server.Requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].Header("Content-Length"), c.body ? std::to_string(data.size()) : "0");
    EXPECT_EQ(logged[0].Header("Transfer-Encoding"), "");
    // libcurl can add a form Content-Type and an Expect header to uploads by itself; neither may
    // reach the server when the caller didn't ask for it.
    EXPECT_EQ(logged[0].Header("Content-Type"), "");
    EXPECT_EQ(logged[0].Header("Expect"), "");
    EXPECT_EQ(logged[0].body_sha256, test::Sha256Hex(c.body ? data : ""));
  }
}

// The final handler echoes the Accept header it received, which shows that the caller's headers
// are sent again after the redirect and that the reply exposes the last answer's headers, not
// those of the 302. The lookup in lower case also relies on names matching regardless of case.
TEST(Client, GetFollowsRedirectsToTheFinalAnswerWithItsHeaders) {
  LoopbackServer server;
  server.Route("GET", "/hello", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Seen-Accept", req.get_header_value("Accept"));
    res.set_content("hello world", "text/plain");
  });
  server.Route("GET", "/moved",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
  Client client(Loopback());
  OutgoingRequest req{.url = server.base() + "/moved"};
  req.headers.Set("Accept", "image/*");
  auto reply = client.Send(Context::Background(), std::move(req));
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->status(), 200);
  EXPECT_EQ(reply->headers().Get("x-seen-accept"), "image/*");
  EXPECT_EQ(ReadAll(*reply), "hello world");
}

TEST(Client, OnlyGetFollowsRedirectsAndTheTokenStaysWithItsOrigin) {
  LoopbackServer api;
  // A second server has another port and so counts as another origin, although the host is the
  // same.
  LoopbackServer other;
  Text(other, "/blob", "blob");
  for (const char* m : {"GET", "PUT"}) {
    api.Route(m, "/moved", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other.base() + "/blob");
    });
  }
  Client client(Loopback());
  OutgoingRequest get{.url = api.base() + "/moved"};
  get.headers.Set("Authorization", "Bearer secret");
  auto reply = client.Send(Context::Background(), get);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status(), 200);
  EXPECT_EQ(ReadAll(*reply), "blob");
  auto logged = other.Requests("GET", "/blob");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Header("Authorization"), "");

  OutgoingRequest put{.method = "PUT", .url = api.base() + "/moved", .body = BytesBody("x")()};
  auto not_followed = client.Send(Context::Background(), std::move(put));
  ASSERT_TRUE(not_followed);
  EXPECT_EQ(not_followed->status(), 302);
  // Still the one request from the GET above: the PUT's 302 went back to the caller and its body
  // was not sent on.
  EXPECT_EQ(other.Requests().size(), 1u);
}

TEST(Client, RedirectsWithoutEndAreALoop) {
  LoopbackServer server;
  server.Route("GET", "/loop",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  Client client(Loopback());
  // The query is there to be left out: the expected message holds the method and the origin, but
  // neither the path nor secret=1.
  auto reply = client.Send(Context::Background(), {.url = server.base() + "/loop?secret=1"});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(Is(reply.error(), ErrRedirectLoop)) << reply.error().Message();
  EXPECT_EQ(reply.error().Message(), "GET " + server.base() + ": too many redirects");
}

TEST(Client, RedirectsCanBeKeptToTheirScheme) {
  LoopbackServer server;
  Text(server, "/hello", "hello");
  server.Route("GET", "/moved",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
  server.Route("GET", "/to-https", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("https://127.0.0.1:1/hello");
  });
  Client client(Loopback({.same_scheme_redirects = true}));
  auto reply = client.Send(Context::Background(), {.url = server.base() + "/moved"});
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->status(), 200);
  reply = client.Send(Context::Background(), {.url = server.base() + "/to-https"});
  ASSERT_FALSE(reply);
  // The wording matters here, because a client that did follow would also fail, with nothing
  // expected to listen on port 1. "not supported" shows that the scheme was turned down before any
  // connection.
  EXPECT_NE(reply.error().Message().find("not supported"), std::string::npos)
      << reply.error().Message();
  EXPECT_EQ(server.Requests("GET", "/hello").size(), 1u);
}

TEST(Client, PlainHttpOnlyAsAllowedAndOnlyWebAddresses) {
  LoopbackServer server;
  Text(server, "/x", "x");
  server.Route("GET", "/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
  });
  const std::string port = std::to_string(server.port());
  struct Case {
    PlainHTTP plain;
    std::string url;
    std::string error;  // "" for any failure
  };
  // The expected messages drop the path and the token, and write out the default port, as in
  // example.com:80. The last case is an allowed address whose redirect leads to a file, so the
  // scheme rule has to hold for redirect targets too.
  std::vector<Case> cases = {
      {PlainHTTP::kRefused, server.base() + "/x?token=1",
       "http client: refusing plain http to http://127.0.0.1:" + port},
      {PlainHTTP::kLoopback, "http://example.com/x?token=1",
       "http client: refusing plain http to http://example.com:80"},
      {PlainHTTP::kRefused, "ftp://127.0.0.1/x", "http client: only https addresses are used"},
      {PlainHTTP::kLoopback, "ftp://127.0.0.1/x",
       "http client: only http and https addresses are used"},
      {PlainHTTP::kAllowed, "file:///etc/hostname", "not a valid address"},
      {PlainHTTP::kLoopback, "not an address", "not a valid address"},
      {PlainHTTP::kAllowed, server.base() + "/to-file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Client client({.plain_http = c.plain});
    auto reply = client.Send(Context::Background(), {.url = c.url});
    ASSERT_FALSE(reply);
    if (!c.error.empty()) {
      EXPECT_EQ(reply.error().Message(), c.error);
    }
  }
  // Must come before the loop below, which does fetch /x; up to here a logged request would mean a
  // refused address was contacted anyway.
  EXPECT_TRUE(server.Requests("GET", "/x").empty());
  // Plain http where allowed.
  for (PlainHTTP plain : {PlainHTTP::kLoopback, PlainHTTP::kAllowed}) {
    Client client({.plain_http = plain});
    auto reply = client.Send(Context::Background(), {.url = server.base() + "/x"});
    ASSERT_TRUE(reply) << reply.error().Message();
    EXPECT_EQ(ReadAll(*reply), "x");
  }
}

TEST(Client, TheReplyCarriesItsStatusLine) {
  LoopbackServer server;
  server.Route("GET", "/gone",
               [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  Client client(Loopback());
  auto reply = client.Send(Context::Background(), {.url = server.base() + "/gone"});
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->StatusLine(), "404 Not Found");
  // Without a phrase the standard one is used; 299 has none and stays a bare number, and a phrase
  // that was sent wins over the standard "OK".
  EXPECT_EQ(StatusLine(503), "503 Service Unavailable");
  EXPECT_EQ(StatusLine(299), "299");
  EXPECT_EQ(StatusLine(200, "Fine"), "200 Fine");
}

TEST(Client, ARefusedReplyIsAnErrorWithItsStatusAndBodyAsDetail) {
  Error err = StatusError({.op = "Drive upload init", .status = 500, .body = "busy"});
  EXPECT_EQ(err.Message(), "Drive upload init: HTTP 500: busy");
  // Wrapping must keep the typed detail reachable, so callers further up can still branch on the
  // status; an error without one gives 0.
  Error wrapped = Errorf("syncing: {}", err);
  ASSERT_NE(wrapped.Detail<StatusDetail>(), nullptr);
  EXPECT_EQ(wrapped.Detail<StatusDetail>()->op, "Drive upload init");
  EXPECT_EQ(wrapped.Detail<StatusDetail>()->body, "busy");
  EXPECT_EQ(StatusOf(wrapped), 500);
  EXPECT_EQ(StatusOf(Error("other")), 0);
}

TEST(Client, CancellationAndDeadlinesEndAWaitForTheReplyAtOnce) {
  LoopbackServer server;
  Text(server, "/slow", "late");
  // One held answer for each of the three requests below: the cancelled one, the one with a
  // deadline and the one under the client's own limit.
  server.Script("GET", "/slow", {Fault{.hold = true}, Fault{.hold = true}, Fault{.hold = true}});
  Client client(Loopback());
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    // Once the server holds the request, nothing but the cancel can end the wait.
    EXPECT_TRUE(test::Eventually([&] { return !server.Requests().empty(); }));
    ctx.Cancel();
  });
  auto reply = client.Send(ctx, {.url = server.base() + "/slow"});
  // Joined before any ASSERT, since a failing ASSERT returns from the test and destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(Is(reply.error(), ErrCancelled)) << reply.error().Message();

  reply = client.Send(Context::Background().WithTimeout(100ms), {.url = server.base() + "/slow"});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(Is(reply.error(), ErrDeadlineExceeded)) << reply.error().Message();

  // The client's own limit is not the context's deadline.
  Client hasty(Loopback({.timeout = 100ms}));
  // The background context has no deadline, so the failure comes from the client's 100 ms. It must
  // not look like ErrDeadlineExceeded, or callers would take it for their own context running out.
  reply = hasty.Send(Context::Background(), {.url = server.base() + "/slow"});
  ASSERT_FALSE(reply);
  EXPECT_FALSE(Is(reply.error(), ErrDeadlineExceeded)) << reply.error().Message();
}

TEST(Client, AReplyHeadLateBeyondTheLimitIsAFailure) {
  // The server holds its answer until the test ends; any limit shows the rule.
  LoopbackServer server;
  server.Route("GET", "/slow", [](const httplib::Request&, httplib::Response&) {});
  server.Script("GET", "/slow", {Fault{.hold = true}});
  Client client(Loopback({.head_timeout = 50ms}));
  auto reply = client.Send(Context::Background(), {.url = server.base() + "/slow"});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(Is(reply.error(), ErrHeadTimeout));
  EXPECT_EQ(reply.error().Message(),
            "http://127.0.0.1:" + std::to_string(server.port()) + ": no reply within 50 ms");
}

TEST(Client, ABodyCutShortIsAReadingError) {
  LoopbackServer server;
  server.Route("GET", "/cut", [](const httplib::Request&, httplib::Response&) {});
  server.Script("GET", "/cut", {Fault{.drop = true}});
  Client client(Loopback());
  auto reply = client.Send(Context::Background(), {.url = server.base() + "/cut"});
  // The head arrives intact, so Send succeeds and the failure appears only while the body is read.
  ASSERT_TRUE(reply);
  auto body = ReadAll(*reply);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().Message().starts_with("reading reply from http://127.0.0.1:"))
      << body.error().Message();
}

TEST(Client, AReplyClosedUnreadLeavesTheClientAsItWas) {
  LoopbackServer server;
  const std::string content = Pattern(8 * 1024 * 1024);
  server.Route("GET", "/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  Text(server, "/small", "small");
  Client client(Loopback());
  auto big = client.Send(Context::Background(), {.url = server.base() + "/big"});
  ASSERT_TRUE(big) << big.error().Message();
  big->Close();
  // A closed reply must give an error and not 0, which would read as a normal end of body. The
  // null buffer with a capacity of 1 means nothing may be written either.
  auto closed = big->Read(nullptr, 1);
  EXPECT_FALSE(closed);
  auto small = client.Send(Context::Background(), {.url = server.base() + "/small"});
  ASSERT_TRUE(small) << small.error().Message();
  EXPECT_EQ(ReadAll(*small), "small");
}

TEST(Client, TLSPeersAreVerified) {
  test::TestCerts certs;
  LoopbackServer server(certs.server, certs.server_key);
  Text(server, "/x", "secure");
  test::TempDir temp("ca");
  std::string ca_file = temp.Path("ca.pem");
  ASSERT_TRUE(WriteFileAtomic(ca_file, certs.CAPEM()));

  // Run first to show that the server and its certificate work, so the refusal below can only come
  // from the missing CA. Neither client allows plain http.
  Client trusting({.ca_file = ca_file});
  auto reply = trusting.Send(Context::Background(), {.url = server.base() + "/x"});
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(ReadAll(*reply), "secure");

  Client system_trust;
  auto refused = system_trust.Send(Context::Background(), {.url = server.base() + "/x"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("certificate"), std::string::npos)
      << refused.error().Message();
}

TEST(LoopbackGuard, AConnectionBeyondLoopbackEndsTheTest) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Client client;
        (void)client.Send(Context::Background(), {.url = "https://192.0.2.1/"});
      },
      "outside loopback");
}

}  // namespace
}  // namespace tovik::http
