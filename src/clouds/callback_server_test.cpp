/*
 * Runs a real CallbackServer and talks to it in raw request text over blocking sockets. The
 * handler records requests on the server's thread, so the tests that inspect them call Stop first:
 * its join is what makes the reading free of races.
 */
#include "clouds/callback_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/testing/loopback_server.hpp"

namespace tovik::clouds {
namespace {

// Sends `request` on a new connection and gives everything the server sends back until it
// closes.
std::string Exchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  size_t sent = 0;
  // A send may take only part, and may fail once the server has closed; whatever it answered is
  // still read below.
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A close and a reset both end the reply, so an empty result means no answer came.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

class CallbackServerTest : public ::testing::Test {
 protected:
  // Can be called again after Stop: each call makes a new server, as a stopped one has given up
  // its listener.
  void Start(CallbackServerOptions options = {}) {
    auto listening = CallbackServer::Listen(test::ClosedPort());
    ASSERT_TRUE(listening) << listening.error().Message();
    server_ = std::move(*listening);
    server_->Start(
        [this](const http::Request& req) {
          seen_.push_back(req);
          return http::Response::Text(req.path == "/callback" ? 200 : 404, "page");
        },
        options);
  }
  std::unique_ptr<CallbackServer> server_;
  std::vector<http::Request> seen_;
};

TEST_F(CallbackServerTest, AnswersEachRequestAndCloses) {
  Start();
  std::string reply =
      Exchange(server_->port(), "GET /callback?code=a%2Bb&state=s HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
  EXPECT_TRUE(reply.ends_with("\r\n\r\npage"));
  server_->Stop();
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].method, "GET");
  EXPECT_EQ(seen_[0].path, "/callback");
  // The query is recorded still escaped; decoding is left to queryValue.
  EXPECT_EQ(seen_[0].query, "code=a%2Bb&state=s");
  EXPECT_EQ(seen_[0].headers.Get("host"), "x");
}

TEST_F(CallbackServerTest, OversizedHeadsAreRefusedAndSlowOnesClosed) {
  Start();
  // The 17 * 1024 fill bytes alone exceed the default limit of 16 * 1024.
  std::string big = "GET /callback HTTP/1.1\r\nX-Fill: " + std::string(17 * 1024, 'f') + "\r\n\r\n";
  EXPECT_TRUE(Exchange(server_->port(), big).starts_with("HTTP/1.1 431 "));
  // With no space in its first line parseRequestHead gives nothing, so the server answers 400
  // without asking the handler.
  EXPECT_TRUE(Exchange(server_->port(), "nonsense\r\n\r\n").starts_with("HTTP/1.1 400 "));
  server_->Stop();
  // Half a head and then silence: closed without an answer once the limit has passed.
  Start({.header_limit = std::chrono::milliseconds(1)});
  EXPECT_EQ(Exchange(server_->port(), "GET /callback HTTP/1.1\r\n"), "");
  server_->Stop();
  // None of the three exchanges reached the handler.
  EXPECT_TRUE(seen_.empty());
}

TEST_F(CallbackServerTest, ATakenPortIsAListeningError) {
  Start();
  // SO_REUSEADDR doesn't let a second socket take a port on which another is still listening.
  auto second = CallbackServer::Listen(server_->port());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "listen tcp 127.0.0.1:" + std::to_string(server_->port()) +
                                          ": bind: Address already in use");
}

}  // namespace
}  // namespace tovik::clouds
