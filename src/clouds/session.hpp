// One provider's authorized HTTP: attaches a valid access token to each request, renews it
// through the provider's token endpoint, and trades a sign-in's code for the first tokens.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/http_client.hpp"
#include "base/json.hpp"
#include "clouds/replies.hpp"
#include "clouds/token_store.hpp"

namespace tovik::clouds {

// A provider's OAuth client settings, fixed at build time.
struct Config {
  std::string ClientID;
  std::string ClientSecret;  // Google Drive only
};

// What a token endpoint answers.
struct tokenReply {
  std::string AccessToken;
  std::string RefreshToken;
  int64_t ExpiresIn = 0;  // seconds
};

using Form = std::map<std::string, std::string>;

// Over the value's compact JSON with object keys in ascending order.
http::BodyFactory jsonBody(const json::Value& value);

struct session {
  Provider provider;
  std::string name;  // "Google Drive", "OneDrive" or "Dropbox"
  std::string tokenURL;
  std::string scope;  // OneDrive only
  Config cfg;
  std::shared_ptr<TokenStore> tokens;
  std::shared_ptr<http::Client> http;
  std::shared_ptr<Clock> clock = SystemClock();  // its wall time dates the tokens
  std::mutex refreshMu;  // one renewal of this provider at a time; taken before the store's lock
  // The origins that may see the Bearer token: the provider's API bases. Upload, download and
  // next-page addresses elsewhere are reached without it.
  std::vector<std::string> apiOrigins;
  // The longest JSON reply read.
  size_t replyLimit = kReplyLimit;

  // ErrNotConfigured when the build carries no client id.
  Result<void> configured() const;

  // A token with more than a minute to live, renewed when needed or when `force` is set.
  Result<std::string> accessToken(const Context& ctx, bool force);

  // An authorized request through the retry loop; a 401 renews the token once and tries again.
  // Every status comes back as a response.
  Result<http::Reply> Do(const Context& ctx, const std::string& method, const std::string& url,
                         const http::BodyFactory* body = nullptr,
                         const http::Headers* headers = nullptr);

  // Do, then the JSON of a 2xx reply into `result` (when given), or an http::StatusError named
  // `op`.
  Result<void> doJSON(const Context& ctx, const std::string& op, json::Value* result,
                      const std::string& method, const std::string& url,
                      const http::BodyFactory* body = nullptr,
                      const http::Headers* headers = nullptr);
  // doJSON, then the reply read as the record `T` (readReply).
  template <typename T>
  Result<T> doRecord(const Context& ctx, const std::string& op, const std::string& method,
                     const std::string& url, const http::BodyFactory* body = nullptr,
                     const http::Headers* headers = nullptr);

  // To an address a server handed back (an upload or download address), without the token: only
  // over https, or plain http to loopback when the configured `base` is itself loopback.
  Result<http::Reply> preauthorized(const Context& ctx, const http::OutgoingRequest& request,
                                    const http::BodyFactory* body, std::string_view base);

  // The form to the token endpoint, without Authorization, through the retry loop.
  Result<http::Reply> postForm(const Context& ctx, const Form& form);

  // The form with client_id, and client_secret and scope when the session has them.
  Form clientForm(Form form) const;

  // Trades a sign-in's code for tokens and stores them; a reply without a refresh token fails
  // with `missing_refresh` and stores nothing.
  Result<void> exchange(const Context& ctx, const std::string& code, const std::string& verifier,
                        const std::string& redirect, const std::string& missing_refresh);

 private:
  Result<TokenSet> storeReply(http::Reply& resp, const std::string& what,
                              const std::string& old_refresh);
};

// A provider's reply read as the record `T` through its field table; a reply of another shape is
// an error named `op`.
template <typename T>
Result<T> readReply(std::string_view op, const json::Value& reply) {
  T out{};
  if (auto r = json::Read(reply, out); !r) return Fail(Errorf("{}: {}", op, r.error()));
  return out;
}

template <typename T>
Result<T> session::doRecord(const Context& ctx, const std::string& op, const std::string& method,
                            const std::string& url, const http::BodyFactory* body,
                            const http::Headers* headers) {
  json::Value reply;
  if (auto r = doJSON(ctx, op, &reply, method, url, body, headers); !r) return Fail(r.error());
  return readReply<T>(op, reply);
}

// "Content-Type" from "content-type": each word's first letter upper-case, the rest lower.
std::string canonicalHeader(std::string_view name);

}  // namespace tovik::clouds

template <>
struct tovik::json::Fields<tovik::clouds::tokenReply> {
  using T = tovik::clouds::tokenReply;
  static constexpr auto kList = std::make_tuple(json::F("access_token", &T::AccessToken),
                                                json::F("refresh_token", &T::RefreshToken),
                                                json::F("expires_in", &T::ExpiresIn));
};
