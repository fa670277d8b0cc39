// Connecting a provider: the OAuth authorization-code flow with PKCE (S256) and a loopback
// redirect. The user's browser opens the provider's page and comes back to a port on 127.0.0.1
// with a code, which the session then trades for tokens.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "clouds/types.hpp"

namespace tovik::clouds {

struct session;

inline const Error ErrNoLoopbackPort = Sentinel("clouds: no free loopback port for the sign-in");

inline constexpr std::array<int, 5> callbackPorts = {42813, 45927, 49281, 56419, 61873};

inline constexpr std::string_view kInvalidCallback =
    "Invalid OAuth callback (missing code or state mismatch)";

// The provider's name on the result page.
std::string displayName(const Provider& provider);
// "localhost" for OneDrive, "127.0.0.1" for the others.
std::string redirectHost(const Provider& provider);

// n random bytes, base64url without padding.
std::string randomString(size_t n);
struct PKCE {
  std::string verifier;
  std::string challenge;
};
PKCE pkcePair();
// base64url(SHA-256(verifier)) without padding.
std::string pkceChallenge(std::string_view verifier);

// The result page the browser shows; `detail` only when not empty.
std::string callbackPage(const Provider& provider, bool success, const std::string& detail);

struct AuthorizeOptions {
  std::chrono::milliseconds wait{300'000};
  std::chrono::milliseconds header_limit{10'000};
  std::vector<int> ports{callbackPorts.begin(), callbackPorts.end()};
};

// Gives the authorization address for (redirect address, state).
using AddressBuilder = std::function<std::string(const std::string&, const std::string&)>;
// Opens an address in the default browser.
using Opener = std::function<Result<void>(const std::string&)>;
using ProgressFn = std::function<void(const Progress&)>;

struct Authorized {
  std::string code;
  std::string redirect;
};

// Waits for the browser to come back with a code. The listener and every connection it took are
// closed before this returns.
Result<Authorized> authorize(const Context& ctx, const Provider& provider,
                             const AddressBuilder& build, const Opener& open,
                             const ProgressFn& progress, const AuthorizeOptions& options = {});

// What a provider adds to the shared sign-in.
struct SignInSteps {
  // The provider's sign-in page for (redirect address, state, PKCE challenge).
  std::function<std::string(const std::string&, const std::string&, const std::string&)> address;
  // The error when the provider gives no refresh token.
  std::string missing_refresh;
  // Runs once the browser came back with a code, before the code is traded.
  std::function<void()> authorized;
};

// A provider's Connect: the session's configuration test, a PKCE pair, the browser sign-in, then
// the code traded for tokens, which the session stores.
Result<void> signIn(const Context& ctx, session& s, const SignInSteps& steps, const Opener& open,
                    const ProgressFn& progress, const AuthorizeOptions& options = {});

}  // namespace tovik::clouds
