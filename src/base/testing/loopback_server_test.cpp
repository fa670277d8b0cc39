#include "base/testing/loopback_server.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace tovik::test {
namespace {

// What a route saw of one request.
struct Seen {
  std::string body;
  size_t length = 0;
  std::string param;
};

// A counting server keeps the small bodies a fake reads (JSON, forms) and only counts the large
// ones, which reach the route empty with the length they had; a keeping server keeps them all.
TEST(LoopbackServer, CountsOnlyLargeBodiesWhenAskedTo) {
  struct Case {
    std::string body;
    std::string type;
    std::string param;
  };
  const std::vector<Case> cases = {
      {R"({"name":"a.txt"})", "application/json", ""},
      {"k=v%20w", "application/x-www-form-urlencoded", "v w"},
      {std::string(kCountedOver, 'y'), "application/octet-stream", ""},
      {std::string(kCountedOver + 1, 'x'), "application/octet-stream", ""},
      {std::string(3 << 20, 'z'), "", ""},
  };
  for (Bodies bodies : {Bodies::kKept, Bodies::kCounted}) {
    SCOPED_TRACE(bodies == Bodies::kKept ? "kept" : "counted");
    LoopbackServer server(bodies);
    std::mutex mu;
    std::vector<Seen> seen;
    server.Route("POST", "/up", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      seen.push_back({req.body, BodyLength(req), req.get_param_value("k")});
      res.status = 204;
    });
    httplib::Client client("127.0.0.1", server.port());
    uint64_t counted = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.body.size());
      auto res = client.Post("/up", c.body, c.type.c_str());
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 204);
      const bool dropped = bodies == Bodies::kCounted && c.body.size() > kCountedOver;
      if (dropped) counted += c.body.size();
      std::lock_guard lock(mu);
      ASSERT_FALSE(seen.empty());
      EXPECT_TRUE(seen.back().body == (dropped ? "" : c.body));
      EXPECT_EQ(seen.back().length, c.body.size());
      EXPECT_EQ(seen.back().param, c.param);
      EXPECT_EQ(server.Requests().back().body_sha256, dropped ? "" : Sha256Hex(c.body));
    }
    EXPECT_EQ(server.Counted(), counted);
  }
}

}  // namespace
}  // namespace tovik::test
