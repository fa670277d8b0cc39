#include "base/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "base/testing/eventually.hpp"

namespace tovik::http {
namespace {

using namespace std::chrono_literals;

// A loopback server for the test's lifetime.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Seen-Accept", req.get_header_value("Accept"));
      res.set_content("hello world", "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
    });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    server_.Get("/to-https", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("https://127.0.0.1:1/hello");
    });
    server_.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      ++slow_requests_;
      (void)test::Eventually([this] { return release_.load(); });
      res.set_content("late", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    release_ = true;
    server_.stop();
    thread_.join();
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> release_ = false;
  std::atomic<int> slow_requests_ = 0;
};

TEST_F(ClientTest, FollowsRedirectsAndStreamsTheFinalAnswer) {
  Client client;
  OutgoingRequest req{.url = URL("/moved")};
  req.headers.Set("Accept", "image/*");
  std::vector<int> heads;
  std::string body;
  auto head = client.Send(
      Context::Background(), req,
      [&](const ResponseHead& h) -> Result<void> {
        heads.push_back(h.status);
        EXPECT_EQ(h.headers.Get("x-seen-accept"), "image/*");
        EXPECT_TRUE(body.empty());
        return {};
      },
      [&](std::string_view piece) -> Result<void> {
        body += piece;
        return {};
      });
  ASSERT_TRUE(head) << head.error().Message();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(heads, std::vector<int>{200});
  EXPECT_EQ(body, "hello world");
}

TEST_F(ClientTest, HandlerErrorsEndTheExchangeAsTheyWere) {
  const Error refused = Sentinel("refused");
  Client client;
  bool body_seen = false;
  auto head = client.Send(
      Context::Background(), {.url = URL("/hello")},
      [&](const ResponseHead&) -> Result<void> { return Fail(refused); },
      [&](std::string_view) -> Result<void> {
        body_seen = true;
        return {};
      });
  ASSERT_FALSE(head);
  EXPECT_TRUE(Is(head.error(), refused));
  EXPECT_FALSE(body_seen);

  head = client.Send(Context::Background(), {.url = URL("/hello")}, nullptr,
                     [&](std::string_view) -> Result<void> { return Fail(refused); });
  ASSERT_FALSE(head);
  EXPECT_TRUE(Is(head.error(), refused));
}

TEST_F(ClientTest, CancellationAndDeadlinesEndAWaitingRequest) {
  Client client;
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    // Once the request waits for its reply.
    EXPECT_TRUE(test::Eventually([this] { return slow_requests_ > 0; }));
    ctx.Cancel();
  });
  auto head = client.Send(ctx, {.url = URL("/slow")}, nullptr, nullptr);
  canceller.join();
  ASSERT_FALSE(head);
  EXPECT_TRUE(Is(head.error(), ErrCancelled));

  head = client.Send(Context::Background().WithTimeout(100ms), {.url = URL("/slow")}, nullptr,
                     nullptr);
  ASSERT_FALSE(head);
  EXPECT_TRUE(Is(head.error(), ErrDeadlineExceeded));

  Client hasty({.timeout = 100ms});
  head = hasty.Send(Context::Background(), {.url = URL("/slow")}, nullptr, nullptr);
  ASSERT_FALSE(head);
  EXPECT_FALSE(Is(head.error(), ErrDeadlineExceeded));
}

TEST_F(ClientTest, TheHeadCarriesTheStatusLine) {
  Client client;
  auto head = client.Send(Context::Background(), {.url = URL("/gone")}, nullptr, nullptr);
  ASSERT_TRUE(head) << head.error().Message();
  EXPECT_EQ(head->StatusLine(), "404 Not Found");
  EXPECT_EQ((ResponseHead{.status = 503}).StatusLine(), "503 Service Unavailable");
  EXPECT_EQ((ResponseHead{.status = 299}).StatusLine(), "299");
}

TEST_F(ClientTest, AHeadThatNeverComesEndsAtTheHeadLimit) {
  // The server holds its answer until the test ends; any limit shows the rule.
  Client client({.head_timeout = 50ms});
  auto head = client.Send(Context::Background(), {.url = URL("/slow")}, nullptr, nullptr);
  ASSERT_FALSE(head);
  EXPECT_TRUE(Is(head.error(), ErrHeadTimeout));
}

TEST_F(ClientTest, RedirectsCanBeKeptToTheirScheme) {
  Client client({.same_scheme_redirects = true});
  auto head = client.Send(Context::Background(), {.url = URL("/moved")}, nullptr, nullptr);
  ASSERT_TRUE(head) << head.error().Message();
  EXPECT_EQ(head->status, 200);
  head = client.Send(Context::Background(), {.url = URL("/to-https")}, nullptr, nullptr);
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().Message().starts_with("Unsupported protocol")) << head.error().Message();
}

TEST_F(ClientTest, OnlyWebAddressesAreFetched) {
  Client client;
  for (std::string url :
       {std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"), URL("/to-file")}) {
    std::string body;
    auto head = client.Send(Context::Background(), {.url = url}, nullptr,
                            [&](std::string_view piece) -> Result<void> {
                              body += piece;
                              return {};
                            });
    EXPECT_FALSE(head) << url;
    EXPECT_EQ(body, "") << url;
  }
}

}  // namespace
}  // namespace tovik::http
