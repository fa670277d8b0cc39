// A session against a fake provider, on a clock the test controls.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "base/testing/loopback_server.hpp"
#include "clouds/session.hpp"
#include "clouds/testing/fake_oauth.hpp"

namespace tovik::clouds::testing {

// A token store in memory only.
class MemoryTokens final : public TokenStore {
 public:
  // Clearing a provider that has nothing stored succeeds too, as erasing an absent key does
  // nothing.
  Result<void> Clear(const Provider& provider) override {
    std::lock_guard lock(mu_);
    tokens_.erase(provider.value);
    extra_.erase(provider.value);
    return {};
  }
  std::optional<Extras> Extra(const Provider& provider) override {
    std::lock_guard lock(mu_);
    auto it = extra_.find(provider.value);
    // An empty table reads as none, the same as in SealedTokens, so code tested against this store
    // sees the same answers.
    if (it == extra_.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  Result<void> SetExtra(const Provider& provider, std::optional<Extras> table) override {
    std::lock_guard lock(mu_);
    // Passing no table keeps an entry with an empty table, which Extra then reports as none.
    extra_[provider.value] = table.value_or(Extras{});
    return {};
  }
  Result<void> SetToken(const Provider& provider, TokenSet set) override {
    std::lock_guard lock(mu_);
    tokens_[provider.value] = std::move(set);
    return {};
  }
  std::pair<TokenSet, bool> Token(const Provider& provider) override {
    std::lock_guard lock(mu_);
    auto it = tokens_.find(provider.value);
    if (it == tokens_.end()) return {TokenSet{}, false};
    // The set is returned even when the flag is false, so a refresh token stored without an access
    // token can still be read.
    return {it->second, !it->second.AccessToken.empty()};
  }

 private:
  std::mutex mu_;
  std::map<std::string, TokenSet> tokens_;
  std::map<std::string, Extras> extra_;
};

inline std::shared_ptr<http::Client> LoopbackClient() {
  // The fakes serve plain HTTP on the loopback interface, so the client has to be told to allow it
  // there.
  return std::make_shared<http::Client>(http::ClientOptions{
      .head_timeout = kReplyHeadLimit, .plain_http = http::PlainHTTP::kLoopback});
}

// The stored form of the clock's wall time `from_now` on.
inline int64_t MillisIn(Clock& clock, Duration from_now) {
  // With the clock at 1,000,000 ms, two hours on gives 1,000,000 + 7,200,000 = 8,200,000, the unit
  // that TokenSet::ExpiresAt holds.
  return UnixMillis(clock.WallNow() + from_now);
}

// Builds a session with Drive's provider and name. For another provider the caller overwrites
// those fields on the result, before handing it to an adapter. The pointers are moved from the
// parameters, so a caller that passed copies goes on sharing the same store, client and clock.
inline std::shared_ptr<session> MakeSession(test::LoopbackServer& server, FakeOAuth& oauth,
                                            std::shared_ptr<TokenStore> tokens,
                                            std::shared_ptr<http::Client> client,
                                            std::shared_ptr<Clock> clock,
                                            Config cfg = {"client-1", ""}, std::string scope = "") {
  auto s = std::make_shared<session>();
  s->provider = "drive";
  s->name = "Google Drive";
  s->tokenURL = oauth.tokenURL();
  s->scope = std::move(scope);
  s->cfg = std::move(cfg);
  s->tokens = std::move(tokens);
  s->http = std::move(client);
  s->clock = std::move(clock);
  // The port is known only once the server runs, so the origin is put together here; the fake's is
  // the only one listed.
  s->apiOrigins = {"http://127.0.0.1:" + std::to_string(server.port())};
  return s;
}

}  // namespace tovik::clouds::testing
