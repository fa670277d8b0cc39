/*
 * Sends requests to one provider with its access token and keeps that token current. Do gets a
 * token from accessToken, sends through doRetry, and after a 401 renews the token and sends once
 * more; doJSON adds the status check and the parsing. exchange and the renewal both post a form to
 * the token endpoint, build a token set with storeReply and then save it in the token store.
 * preauthorized adds no token and checks the address instead.
 */
#include "clouds/session.hpp"

#include <algorithm>

#include "base/numbers.hpp"
#include "base/url.hpp"
#include "clouds/addresses.hpp"

namespace tovik::clouds {

namespace {

using std::chrono::system_clock;

constexpr auto kRenewalMargin = std::chrono::seconds(60);

// More than the renewal margin left before the set expires.
bool LivesOn(const TokenSet& set, system_clock::time_point now) {
  // A set that expires at 12:01:00 counts as spent from 12:00:00 on, which leaves a request time
  // to arrive. The saturating sum keeps a time near the end of the clock's range from overflowing.
  return set.expiry() > SaturatingAdd(now, system_clock::duration(kRenewalMargin));
}

}  // namespace

// The value is turned into text once, and each call of the factory gives a body that reads it from
// the start, as every retry needs. Invalid UTF-8 is replaced, where the default handler would
// throw.
http::BodyFactory jsonBody(const json::Value& value) {
  // nlohmann's std::map objects sort their keys.
  auto text = std::make_shared<const std::string>(
      nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return [text] {
    http::BodyFactory over = http::BytesBody(*text);
    http::RequestBody body = over();
    // The reader holds the text as well, so a request can outlive the factory that made it.
    return http::RequestBody{body.size, [text, read = std::move(body.read)](char* buf, size_t cap) {
                               return read(buf, cap);
                             }};
  };
}

// Upper case for the first letter and each letter after a hyphen, lower case for the rest:
// "content-TYPE" becomes "Content-Type". Only ASCII letters change.
std::string canonicalHeader(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

Result<void> session::configured() const {
  if (cfg.ClientID.empty()) return Fail(Errorf("{}: {}", ErrNotConfigured, name));
  return {};
}

// An empty secret or scope is left out entirely, not sent as an empty field.
Form session::clientForm(Form form) const {
  form["client_id"] = cfg.ClientID;
  if (!cfg.ClientSecret.empty()) form["client_secret"] = cfg.ClientSecret;
  if (!scope.empty()) form["scope"] = scope;
  return form;
}

Result<http::Reply> session::postForm(const Context& ctx, const Form& form) {
  std::string encoded = formEncode(form);
  // The builder may refer to locals because doRetry calls it only before returning.
  return doRetry(ctx, *http, [&](const Context&) -> Result<http::OutgoingRequest> {
    http::OutgoingRequest req{.method = "POST", .url = tokenURL};
    req.headers.Set("Content-Type", "application/x-www-form-urlencoded");
    req.body = http::BytesBody(encoded)();
    return req;
  });
}

// Only builds the set; saving it is left to the caller. A reply without a refresh token keeps
// old_refresh, so a provider that doesn't send a new one each time stays connected. With ExpiresIn
// 3600 the expiry is one hour from now.
Result<TokenSet> session::storeReply(http::Reply& resp, const std::string& what,
                                     const std::string& old_refresh) {
  std::string text = readBody(resp);
  tokenReply reply;
  if (auto r = json::Unmarshal(text, reply); !r) {
    return Fail(Errorf("{}: {}", what, r.error()));
  }
  // Whatever lifetime the endpoint names, the expiry stays on the clock.
  auto lifetime =
      SaturatingDurationCast<system_clock::duration>(std::chrono::seconds(reply.ExpiresIn));
  TokenSet set{reply.AccessToken, reply.RefreshToken.empty() ? old_refresh : reply.RefreshToken,
               UnixMillis(SaturatingAdd(clock->WallNow(), lifetime))};
  return set;
}

// Gives the stored token while it lives on, else renews it. With force the stored token is passed
// over even if its expiry is far off, since the server has just refused it.
Result<std::string> session::accessToken(const Context& ctx, bool force) {
  auto not_connected = [&] { return Fail(Errorf("{}: {} is not connected", ErrReconnect, name)); };
  auto [first, ok] = tokens->Token(provider);
  if (!ok) return not_connected();
  if (!force && LivesOn(first, clock->WallNow())) return first.AccessToken;

  std::lock_guard lock(refreshMu);
  // Read again under the lock: a renewal that finished meanwhile is used, and the form is built
  // from the newest refresh token (providers that rotate them refuse an old one).
  auto [current, still] = tokens->Token(provider);
  if (!still) return not_connected();
  // Two callers may both be refused with token A. The first renews it to B; the second then gets
  // the lock, sees that B differs from the A it started with, and uses B without a second renewal.
  if (current.AccessToken != first.AccessToken && LivesOn(current, clock->WallNow())) {
    return current.AccessToken;
  }
  if (current.RefreshToken.empty()) {
    return Fail(Errorf("{}: {} session expired", ErrReconnect, name));
  }
  auto resp = postForm(
      ctx, clientForm({{"grant_type", "refresh_token"}, {"refresh_token", current.RefreshToken}}));
  if (!resp) return Fail(resp.error());
  int status = resp->status();
  if (status >= 200 && status < 300) {
    auto set = storeReply(*resp, fmt::format("refreshing {} token", name), current.RefreshToken);
    if (!set) return Fail(set.error());
    if (auto r = tokens->SetToken(provider, *set); !r) return Fail(r.error());
    return set->AccessToken;
  }
  // Read before the decision, because a 400 means revoked only if its body says so; the same text
  // then goes into the error below.
  std::string body = readBody(*resp);
  if (revokedRefresh(status, body)) {
    // Only a revoked refresh token is forgotten. After any other failure, such as a 503 that
    // outlasted the retries, the tokens stay for a later try.
    if (auto r = tokens->Clear(provider); !r) {
      return Fail(Errorf("{}: {} access was revoked (and forgetting it failed: {})", ErrReconnect,
                         name, r.error().Message()));
    }
    return Fail(Errorf("{}: {} access was revoked or expired", ErrReconnect, name));
  }
  return Fail(
      http::StatusError({fmt::format("refreshing {} token", name), status, std::move(body)}));
}

Result<http::Reply> session::Do(const Context& ctx, const std::string& method,
                                const std::string& url, const http::BodyFactory* body,
                                const http::Headers* headers) {
  // Checked before a token is even fetched, so a URL from elsewhere can't carry the token to an
  // origin outside apiOrigins.
  auto origin = OriginOf(url);
  if (!origin) return Fail(origin.error());
  if (std::find(apiOrigins.begin(), apiOrigins.end(), *origin) == apiOrigins.end()) {
    return Fail(Errorf("clouds: the {} token is not sent to {}", name, *origin));
  }
  Result<http::Reply> resp = Fail(Error("not sent"));
  for (bool force : {false, true}) {
    auto token = accessToken(ctx, force);
    if (!token) return Fail(token.error());
    resp = doRetry(ctx, *http, [&](const Context&) -> Result<http::OutgoingRequest> {
      http::OutgoingRequest req{.method = method, .url = url};
      // A body is used up by sending it, so each attempt takes a new one from the factory.
      if (body) req.body = (*body)();
      req.headers.Set("Authorization", "Bearer " + *token);
      if (headers) {
        for (const auto& [key, value] : headers->All())
          req.headers.Set(canonicalHeader(key), value);
      }
      return req;
    });
    // A second 401 goes back to the caller as a reply, as does any other status; only the first
    // leads to a renewal.
    if (!resp || resp->status() != 401 || force) break;
    drain(*resp);
  }
  return resp;
}

Result<void> session::doJSON(const Context& ctx, const std::string& op, json::Value* result,
                             const std::string& method, const std::string& url,
                             const http::BodyFactory* body, const http::Headers* headers) {
  auto resp = Do(ctx, method, url, body, headers);
  if (!resp) return Fail(resp.error());
  int status = resp->status();
  if (status < 200 || status >= 300) return Fail(httpError(op, *resp));
  // A null result means the caller wants only the status, so the body isn't parsed.
  if (!result) {
    drain(*resp);
    return {};
  }
  auto text = readReply(*resp, replyLimit);
  if (!text) return Fail(Errorf("{}: {}", op, text.error()));
  // The caller's value is assigned only after parsing succeeds, so a failure leaves it as it was.
  auto value = json::Parse(*text);
  if (!value) return Fail(Errorf("{}: {}", op, value.error()));
  *result = std::move(*value);
  return {};
}

Result<http::Reply> session::preauthorized(const Context& ctx, const http::OutgoingRequest& request,
                                           const http::BodyFactory* body, std::string_view base) {
  if (auto r = checkServerAddress(request.url, base); !r) return Fail(r.error());
  return doRetry(ctx, *http, [&](const Context&) -> Result<http::OutgoingRequest> {
    // Each attempt copies the request, and a given factory replaces the copy's body with a new
    // one.
    http::OutgoingRequest req = request;
    if (body) req.body = (*body)();
    return req;
  });
}

Result<void> session::exchange(const Context& ctx, const std::string& code,
                               const std::string& verifier, const std::string& redirect,
                               const std::string& missing_refresh) {
  auto resp = postForm(ctx, clientForm({{"grant_type", "authorization_code"},
                                        {"code", code},
                                        {"code_verifier", verifier},
                                        {"redirect_uri", redirect}}));
  if (!resp) return Fail(resp.error());
  int status = resp->status();
  if (status < 200 || status >= 300) return Fail(httpError(name + " token exchange failed", *resp));
  // There is no earlier refresh token to fall back on, so a reply without one leaves it empty and
  // is refused below before anything is saved.
  auto set = storeReply(*resp, fmt::format("{} token exchange", name), "");
  if (!set) return Fail(set.error());
  if (set->RefreshToken.empty()) return Fail(Error(missing_refresh));
  return tokens->SetToken(provider, *set);
}

}  // namespace tovik::clouds
