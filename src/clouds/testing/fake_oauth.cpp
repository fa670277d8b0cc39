/*
 * Plays the authorization server of an OAuth sign-in with PKCE. A valid request to /authorize is
 * redirected back with a code, whose challenge and redirect address are kept in codes_ until
 * /token is shown the matching verifier. Issue then replaces the current tokens, and Authorized
 * accepts just the latest access token, which is how the drive fakes check their callers. Tests
 * can script both endpoints' answers or seed tokens without a sign-in. One mutex guards this
 * state.
 */
#include "clouds/testing/fake_oauth.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "clouds/addresses.hpp"

namespace tovik::clouds::testing {

// The routes hold a pointer to this object, so it must outlive any request the server may still
// pass to them.
FakeOAuth::FakeOAuth(test::LoopbackServer& server, OAuthClient client)
    : base_(server.base()), client_(std::move(client)) {
  server.Route("GET", "/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    Authorize(req, res);
  });
  server.Route("POST", "/token",
               [this](const httplib::Request& req, httplib::Response& res) { Token(req, res); });
}

void FakeOAuth::AnswerAuthorize(AuthorizeAnswer answer, std::string error) {
  std::lock_guard lock(mu_);
  answer_ = answer;
  answer_error_ = std::move(error);
}

void FakeOAuth::ScriptToken(TokenScript script) {
  std::lock_guard lock(mu_);
  script_ = script;
}

void FakeOAuth::Seed(const std::string& access, const std::string& refresh) {
  std::lock_guard lock(mu_);
  access_ = access;
  refresh_ = refresh;
}

std::string FakeOAuth::accessToken() const {
  std::lock_guard lock(mu_);
  return access_;
}

std::string FakeOAuth::refreshToken() const {
  std::lock_guard lock(mu_);
  return refresh_;
}

int FakeOAuth::refreshCalls() const {
  std::lock_guard lock(mu_);
  return refreshes_;
}

int FakeOAuth::exchangeCalls() const {
  std::lock_guard lock(mu_);
  return exchanges_;
}

bool FakeOAuth::Authorized(const httplib::Request& req) const {
  std::lock_guard lock(mu_);
  // Without the test for an empty token, a bare "Bearer " would be accepted before any token was
  // issued.
  return !access_.empty() && req.get_header_value("Authorization") == "Bearer " + access_;
}

void FakeOAuth::Authorize(const httplib::Request& req, httplib::Response& res) {
  auto param = [&](const char* name) { return req.get_param_value(name); };
  std::string redirect = param("redirect_uri");
  // A SHA-256 digest has 32 bytes, which make 43 characters in base64url without padding; any
  // other length cannot be an S256 challenge.
  bool valid = param("response_type") == "code" && param("client_id") == client_.id &&
               !redirect.empty() && !param("state").empty() &&
               param("code_challenge_method") == "S256" && param("code_challenge").size() == 43 &&
               (client_.scope.empty() || param("scope") == client_.scope);
  if (!valid) {
    res.status = 400;
    res.set_content("invalid_request", "text/plain");
    return;
  }
  std::lock_guard lock(mu_);
  std::string code = fmt::format("code-{}", ++serial_);
  // Recorded whatever the scripted answer is, though the Error and NoCode answers do not tell the
  // client the code.
  codes_[code] = Grant{param("code_challenge"), redirect};
  std::string state = param("state");
  std::string query;
  switch (answer_) {
    case AuthorizeAnswer::Code:
      query = "code=" + code + "&state=" + state;
      break;
    case AuthorizeAnswer::Error:
      query = formEncode({{"error", answer_error_}}) + "&state=" + state;
      break;
    case AuthorizeAnswer::WrongState:
      // The code is a real one here, so the state is the only thing that gives the answer away.
      query = "code=" + code + "&state=forged";
      break;
    case AuthorizeAnswer::NoCode:
      query = "state=" + state;
      break;
  }
  res.set_redirect(redirect + "?" + query);
}

// The caller holds mu_. If serial_ was 4, the new tokens are access-5 and refresh-5, or access-5
// beside the old refresh token when that is kept.
void FakeOAuth::Issue(httplib::Response& res, bool keep_refresh) {
  ++serial_;
  access_ = fmt::format("access-{}", serial_);
  if (!keep_refresh || refresh_.empty()) refresh_ = fmt::format("refresh-{}", serial_);
  nlohmann::json reply = {{"access_token", access_}, {"token_type", "Bearer"}};
  // Leaves the token out of the reply only; refresh_ still holds it.
  if (!script_.no_refresh_token) reply["refresh_token"] = refresh_;
  if (!script_.no_expiry) reply["expires_in"] = script_.expires_in;
  res.set_content(reply.dump(), "application/json");
}

void FakeOAuth::Token(const httplib::Request& req, httplib::Response& res) {
  auto refuse = [&](int status, const char* error) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
  };
  // httplib reads a body of this type into the request's parameters, which param relies on. Client
  // credentials belong in the form, so an Authorization header is refused.
  if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded" ||
      req.has_header("Authorization")) {
    return refuse(400, "invalid_request");
  }
  auto param = [&](const char* name) { return req.get_param_value(name); };
  if (param("client_id") != client_.id ||
      (!client_.secret.empty() && param("client_secret") != client_.secret) ||
      (!client_.scope.empty() && param("scope") != client_.scope)) {
    return refuse(401, "invalid_client");
  }
  std::lock_guard lock(mu_);
  std::string grant = param("grant_type");
  if (grant == "authorization_code") {
    // Counted before the checks, so refused exchanges are included, as are refused refreshes
    // below.
    ++exchanges_;
    auto it = codes_.find(param("code"));
    if (it == codes_.end() ||
        test::Sha256Base64URL(param("code_verifier")) != it->second.challenge ||
        param("redirect_uri") != it->second.redirect) {
      return refuse(400, "invalid_grant");
    }
    // A code works once; a failed check above leaves it in place.
    codes_.erase(it);
  } else if (grant == "refresh_token") {
    ++refreshes_;
    if (script_.fail_status == 400) return refuse(400, "invalid_grant");
    if (script_.fail_status != 0) return refuse(script_.fail_status, "unauthorized_client");
    if (refresh_.empty() || param("refresh_token") != refresh_) {
      return refuse(400, "invalid_grant");
    }
    // With rotation the old refresh token is refused from now on.
    Issue(res, !script_.rotate);
    return;
  } else {
    return refuse(400, "unsupported_grant_type");
  }
  // Reached after the code was erased, so a scripted failure uses up the code as well.
  if (script_.fail_status != 0) return refuse(script_.fail_status, "invalid_grant");
  Issue(res, false);
}

}  // namespace tovik::clouds::testing
