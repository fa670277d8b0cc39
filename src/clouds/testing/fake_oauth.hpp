// The OAuth endpoints every fake provider shares: "/authorize" checks what a sign-in sends and
// redirects back with a code; "/token" checks the PKCE verifier, the redirect address and the
// client values, and serves the refresh grant. Both can be scripted to misbehave.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/testing/loopback_server.hpp"

namespace tovik::clouds::testing {

struct OAuthClient {
  std::string id;
  std::string secret;  // checked when not empty
  std::string scope;   // checked when not empty
};

enum class AuthorizeAnswer { Code, Error, WrongState, NoCode };

struct TokenScript {
  bool no_refresh_token = false;  // the reply carries no "refresh_token"
  bool no_expiry = false;         // nor "expires_in"
  bool rotate = true;             // a refresh gives a new refresh token
  int fail_status = 0;            // answer this instead (400 gives "invalid_grant")
  int64_t expires_in = 3600;      // the lifetime given, in seconds
};

class FakeOAuth {
 public:
  FakeOAuth(test::LoopbackServer& server, OAuthClient client);

  std::string authorizeURL() const { return base_ + "/authorize"; }
  std::string tokenURL() const { return base_ + "/token"; }

  void AnswerAuthorize(AuthorizeAnswer answer, std::string error = "access_denied");
  // Applies to the next token replies until changed.
  void ScriptToken(TokenScript script);

  // The tokens the fake takes as valid now; Seed makes a set valid without a sign-in.
  void Seed(const std::string& access, const std::string& refresh);
  std::string accessToken() const;
  std::string refreshToken() const;
  int refreshCalls() const;
  int exchangeCalls() const;

  // True when the request carries "Bearer " and the valid access token.
  bool Authorized(const httplib::Request& req) const;

 private:
  void Authorize(const httplib::Request& req, httplib::Response& res);
  void Token(const httplib::Request& req, httplib::Response& res);
  void Issue(httplib::Response& res, bool keep_refresh);

  std::string base_;
  OAuthClient client_;
  mutable std::mutex mu_;
  AuthorizeAnswer answer_ = AuthorizeAnswer::Code;
  std::string answer_error_;
  TokenScript script_;
  struct Grant {
    std::string challenge;
    std::string redirect;
  };
  std::map<std::string, Grant> codes_;
  std::string access_;
  std::string refresh_;
  int serial_ = 0;
  int refreshes_ = 0;
  int exchanges_ = 0;
};

}  // namespace tovik::clouds::testing
