/*
 * Exercises a session against a loopback server that plays both the provider's API and its token
 * endpoint, with the tokens kept in memory and time taken from a manual clock. Most tests first
 * give the same token pair to the fake and to the store, and the lifetime they choose decides
 * whether the next request renews. They then script a status or a token reply and look at what the
 * caller gets, what the store holds afterwards and how many renewals were counted. Expiry times
 * are compared exactly, since the session and the test read the same clock.
 */
#include "clouds/session.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "base/testing/manual_clock.hpp"
#include "clouds/testing/test_session.hpp"

namespace tovik::clouds {
namespace {

using namespace std::chrono_literals;
using testing::FakeOAuth;

// Members are built in the order of their declaration and later ones use earlier ones: the fake
// needs the server, and the session needs all four. Moving one up would pass on an object that is
// not yet constructed.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // The route asks the fake about the token, so a 200 in a test also shows that the session sent
    // one the provider accepts.
    server_.Route("GET", "/api/item", [this](const httplib::Request& req, httplib::Response& res) {
      if (!oauth_.Authorized(req)) {
        res.status = 401;
        return;
      }
      res.set_content(R"({"id":"1"})", "application/json");
    });
  }
  // A stored set that the fake also takes as valid, expiring in `left`.
  void Connect(std::chrono::seconds left, std::string refresh = "refresh-0") {
    // With the pair in the store alone, the fake would not know access-0, and its 401 would add a
    // renewal the test did not ask for.
    oauth_.Seed("access-0", refresh);
    ASSERT_TRUE(
        tokens_->SetToken("drive", {"access-0", refresh, testing::MillisIn(*clock_, left)}));
  }
  std::string Item() const { return server_.base() + "/api/item"; }

  test::LoopbackServer server_;
  FakeOAuth oauth_{server_, {"client-1", "", ""}};
  std::shared_ptr<testing::MemoryTokens> tokens_ = std::make_shared<testing::MemoryTokens>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<session> s_ =
      testing::MakeSession(server_, oauth_, tokens_, testing::LoopbackClient(), clock_);
};

TEST_F(SessionTest, ATokenWithTimeLeftIsUsedAsItIs) {
  // Two hours is far more than the minute below which a token is renewed, so no renewal may be
  // counted.
  Connect(2h);
  json::Value item;
  ASSERT_TRUE(s_->doJSON(Context::Background(), "Drive get", &item, "GET", Item()));
  EXPECT_EQ(item["id"], "1");
  EXPECT_EQ(oauth_.refreshCalls(), 0);
}

TEST_F(SessionTest, TwoRequestsWithAnExpiringTokenRenewItOnce) {
  // Thirty seconds is under the one-minute limit, so the stored token is due for renewal for
  // whichever thread comes first. The single renewal counted below requires the other thread to
  // use the token that the first one stored.
  Connect(30s);
  std::vector<std::thread> threads;
  std::vector<int> statuses(2);
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element of a vector already at full size, so the writes need no lock. -1 marks a request
    // that gave no response.
    threads.emplace_back([&, i] {
      auto resp = s_->Do(Context::Background(), "GET", Item());
      statuses[i] = resp ? resp->status() : -1;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(statuses, (std::vector<int>{200, 200}));
  EXPECT_EQ(oauth_.refreshCalls(), 1);
  // The renewal's rotated refresh token was stored with the new access token.
  auto [set, ok] = tokens_->Token("drive");
  EXPECT_EQ(set.AccessToken, oauth_.accessToken());
  EXPECT_EQ(set.RefreshToken, oauth_.refreshToken());
  EXPECT_EQ(set.ExpiresAt, testing::MillisIn(*clock_, 3600s));
}

TEST_F(SessionTest, A401WithAFreshTokenForcesOneRenewal) {
  Connect(2h);
  // The stored token still has two hours, so only this 401 can cause a renewal. The one scripted
  // fault is used up by the first attempt, and the retry reaches the normal route.
  server_.Script("GET", "/api/item", {test::Fault{.status = 401}});
  auto resp = s_->Do(Context::Background(), "GET", Item());
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status(), 200);
  EXPECT_EQ(oauth_.refreshCalls(), 1);

  // A second 401 after the renewal is the caller's.
  server_.Script("GET", "/api/item", {test::Fault{.status = 401}, test::Fault{.status = 401}});
  auto again = s_->Do(Context::Background(), "GET", Item());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status(), 401);
  EXPECT_EQ(oauth_.refreshCalls(), 2);
  // Four requests in all: 401 and 200 from the first Do, then 401 and 401 from the second. Nothing
  // is tried a third time.
  EXPECT_EQ(server_.Requests("GET", "/api/item").size(), 4u);
}

TEST_F(SessionTest, ARefusedRenewalForgetsTheProvider) {
  for (int status : {400, 401}) {
    SCOPED_TRACE(status);
    // Each round connects afresh, because the refusal in the round before removed the tokens.
    Connect(10s);
    // Extras are stored next to the tokens to show that a refusal drops them as well.
    ASSERT_TRUE(tokens_->SetExtra("drive", Extras{{"folderIdsByPath", "{}"}}));
    oauth_.ScriptToken({.fail_status = status});
    auto resp = s_->Do(Context::Background(), "GET", Item());
    ASSERT_FALSE(resp);
    EXPECT_TRUE(Is(resp.error(), ErrReconnect));
    EXPECT_EQ(resp.error().Message(),
              "clouds: session expired, reconnect: Google Drive access was revoked or expired");
    EXPECT_FALSE(tokens_->Token("drive").second);
    EXPECT_EQ(tokens_->Extra("drive"), std::nullopt);
    oauth_.ScriptToken({});
  }
  // Another refusal is the endpoint's error, and the tokens stay.
  Connect(10s);
  oauth_.ScriptToken({.fail_status = 403});
  auto resp = s_->Do(Context::Background(), "GET", Item());
  ASSERT_FALSE(resp);
  EXPECT_EQ(http::StatusOf(resp.error()), 403);
  EXPECT_TRUE(resp.error().Message().starts_with("refreshing Google Drive token: HTTP 403: "));
  EXPECT_TRUE(tokens_->Token("drive").second);
}

TEST_F(SessionTest, ARenewalWithoutRefreshTokenOrExpiryKeepsTheOldAndRenewsNextTime) {
  Connect(10s, "refresh-kept");
  // The reply lacks both fields. A missing lifetime reads as 0 seconds, so the stored expiry is
  // the moment of the renewal itself, and the next request has to renew again: two renewals in
  // all. Rotation is off so that the kept refresh token still serves for the second one.
  oauth_.ScriptToken({.no_refresh_token = true, .no_expiry = true, .rotate = false});
  ASSERT_TRUE(s_->Do(Context::Background(), "GET", Item()));
  auto [set, ok] = tokens_->Token("drive");
  EXPECT_EQ(set.RefreshToken, "refresh-kept");
  EXPECT_EQ(set.ExpiresAt, UnixMillis(clock_->WallNow()));
  ASSERT_TRUE(s_->Do(Context::Background(), "GET", Item()));
  EXPECT_EQ(oauth_.refreshCalls(), 2);
}

TEST_F(SessionTest, AnyLifetimeStaysOnTheClock) {
  using Point = std::chrono::system_clock::time_point;
  // The last whole millisecond the clock can represent, where a lifetime that is too long has to
  // end up.
  const int64_t latest =
      std::chrono::duration_cast<std::chrono::milliseconds>(Point::max().time_since_epoch())
          .count();
  // The longest step back a duration can hold, a negative number. The kMin case expects it added
  // to the time now, so the lifetime is limited as a duration first and only then added.
  const int64_t longest_ago =
      std::chrono::duration_cast<std::chrono::milliseconds>(Point::duration::min()).count();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The lifetime is in seconds as the endpoint sends it, the expiry in Unix milliseconds as
  // stored. On a clock of 64-bit nanoseconds the limit is about 9'223'372'036 seconds, so
  // 9'223'000'000 fits by itself but leaves room for only 372'036 more, a little over four days
  // after 1970.
  struct Case {
    int64_t expires_in;
    int64_t expires_at;
    bool renews_next;
  };
  // Beyond what the clock holds, as a count and once added to the time now, and in the past.
  const Case cases[] = {
      {kMax, latest, false},
      {9'223'000'000, latest, false},
      {kMin, UnixMillis(clock_->WallNow()) + longest_ago, true},
      {-5, testing::MillisIn(*clock_, -5s), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires_in);
    Connect(10s);
    oauth_.ScriptToken({.expires_in = c.expires_in});
    int calls = oauth_.refreshCalls();
    ASSERT_TRUE(s_->Do(Context::Background(), "GET", Item()));
    EXPECT_EQ(tokens_->Token("drive").first.ExpiresAt, c.expires_at);
    ASSERT_TRUE(s_->Do(Context::Background(), "GET", Item()));
    // Ten seconds left makes the first request renew in every case. An expiry already past makes
    // the second renew too, hence 1 or 2 above the count taken before.
    EXPECT_EQ(oauth_.refreshCalls(), calls + (c.renews_next ? 2 : 1));
  }
  // A stored expiry at either end of its range reads as the clock's end.
  oauth_.ScriptToken({});
  for (int64_t at : {kMax, kMin}) {
    SCOPED_TRACE(at);
    oauth_.Seed("access-0", "refresh-0");
    ASSERT_TRUE(tokens_->SetToken("drive", {"access-0", "refresh-0", at}));
    int calls = oauth_.refreshCalls();
    ASSERT_TRUE(s_->Do(Context::Background(), "GET", Item()));
    // kMax leaves access-0 in use without a renewal, while kMin counts as long expired and costs
    // one.
    EXPECT_EQ(oauth_.refreshCalls(), calls + (at == kMin ? 1 : 0));
  }
}

TEST_F(SessionTest, AJSONReplyIsReadUpToItsLimit) {
  Connect(2h);
  const std::string list = R"({"files":[{"id":"1"}]})";
  server_.Route("GET", "/api/list", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(list, "application/json");
  });
  // The limit is inclusive: a reply of exactly this many bytes is read, and the same reply is
  // refused once the limit is one byte lower.
  s_->replyLimit = list.size();
  json::Value reply;
  ASSERT_TRUE(
      s_->doJSON(Context::Background(), "listing", &reply, "GET", server_.base() + "/api/list"));
  EXPECT_EQ(reply["files"][0]["id"], "1");

  s_->replyLimit = list.size() - 1;
  auto over =
      s_->doJSON(Context::Background(), "listing", &reply, "GET", server_.base() + "/api/list");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(),
            fmt::format("listing: reply is longer than {} bytes", list.size() - 1));
}

TEST_F(SessionTest, WithoutTokensTheUserIsToldToConnect) {
  auto token = s_->accessToken(Context::Background(), false);
  ASSERT_FALSE(token);
  EXPECT_TRUE(Is(token.error(), ErrReconnect));
  EXPECT_EQ(token.error().Message(),
            "clouds: session expired, reconnect: Google Drive is not connected");

  // This token is about to expire and has no refresh token to renew it with. The message differs
  // from that of a provider never connected, and the token endpoint is not asked.
  ASSERT_TRUE(tokens_->SetToken("drive", {"access-0", "", testing::MillisIn(*clock_, 10s)}));
  token = s_->accessToken(Context::Background(), false);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().Message(),
            "clouds: session expired, reconnect: Google Drive session expired");
  EXPECT_EQ(oauth_.refreshCalls(), 0);

  s_->cfg.ClientID.clear();
  auto configured = s_->configured();
  ASSERT_FALSE(configured);
  EXPECT_EQ(configured.error().Message(),
            "clouds: provider is not configured in this build: Google Drive");
}

TEST_F(SessionTest, TheTokenGoesOnlyToTheAPIOrigin) {
  Connect(2h);
  // The second server shares the loopback address but has another port, which makes it another
  // origin. Do fails before anything is sent, so that server logs no request.
  test::LoopbackServer elsewhere;
  auto resp = s_->Do(Context::Background(), "GET", elsewhere.base() + "/upload?key=1");
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(),
            "clouds: the Google Drive token is not sent to " + elsewhere.base());
  EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST(SessionForm, TheRenewalFormCarriesTheClientValuesSorted) {
  test::LoopbackServer server;
  // Form is an ordered map, so the fields go out by key, whatever order they were added in. The
  // slash in r/1 and the space in the scope show the encoding: %2F and +.
  FakeOAuth oauth(server, {"client-1", "shh", "files offline_access"});
  auto tokens = std::make_shared<testing::MemoryTokens>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  auto s = testing::MakeSession(server, oauth, tokens, testing::LoopbackClient(), clock,
                                {"client-1", "shh"}, "files offline_access");
  oauth.Seed("a", "r/1");
  // With no time left, accessToken renews although `force` is false.
  ASSERT_TRUE(tokens->SetToken("drive", {"a", "r/1", testing::MillisIn(*clock, 0s)}));
  auto token = s->accessToken(Context::Background(), false);
  ASSERT_TRUE(token) << token.error().Message();
  auto posts = server.Requests("POST", "/token");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body,
            "client_id=client-1&client_secret=shh&grant_type=refresh_token&refresh_token=r%2F1&"
            "scope=files+offline_access");
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(posts[0].Header("Authorization"), "");
}

}  // namespace
}  // namespace tovik::clouds
