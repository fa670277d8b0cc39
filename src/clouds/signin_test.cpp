/*
 * Runs the browser sign-in on loopback, with an HTTP client in the browser's place and a fake
 * OAuth provider on a local server. The usual opener fetches the provider's address itself and
 * follows the redirect to the callback port, so the answer is already in when authorize begins to
 * wait. The tests vary what the provider answers, what the opener does and which ports are free,
 * then check the result, the page shown and the stored tokens. Some listen on the port again
 * afterwards to show that it was given up. The session takes part only where a test goes on to
 * trade the code or calls signIn.
 */
#include "clouds/signin.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/testing/manual_clock.hpp"
#include "clouds/addresses.hpp"
#include "clouds/callback_server.hpp"
#include "clouds/session.hpp"
#include "clouds/testing/test_session.hpp"

namespace tovik::clouds {
namespace {

using testing::AuthorizeAnswer;
using testing::FakeOAuth;

// The final response after redirects; status 0 means that no response came.
struct Page {
  int status = 0;
  std::string body;
  httplib::Headers headers;
};

// What a browser does with an address: fetch it, following redirects.
Page Browse(const std::string& url) {
  size_t slash = url.find('/', url.find("//") + 2);
  httplib::Client browser(url.substr(0, slash));
  // The provider answers with a redirect to the callback port. Without following it, the callback
  // would never be called.
  browser.set_follow_location(true);
  auto res = browser.Get(url.substr(slash).c_str());
  if (!res) return {};
  return {res->status, res->body, res->headers};
}

// A listener on a free port that the test holds.
struct HeldPort {
  int fd = -1;
  int port = 0;
  // The port in `addr` stays 0, so the system picks a free one and getsockname reads back which.
  // The socket also has to listen: on Linux a listening socket keeps its port even from a bind
  // with SO_REUSEADDR.
  HeldPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd, 1);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~HeldPort() { ::close(fd); }
};

// Tests that call authorize directly use pkce_: its challenge goes into the address through
// Builder, and its verifier goes to the exchange afterwards. signIn makes a pair of its own and
// does not use this one.
class SignInTest : public ::testing::Test {
 protected:
  // The provider's authorization address for a sign-in.
  AddressBuilder Builder() {
    return [this](const std::string& redirect, const std::string& state) {
      return oauth_.authorizeURL() + "?" +
             formEncode({{"client_id", "client-1"},
                         {"code_challenge", pkce_.challenge},
                         {"code_challenge_method", "S256"},
                         {"redirect_uri", redirect},
                         {"response_type", "code"},
                         {"state", state}});
    };
  }
  // The browser as an opener: it follows the flow before the opener returns, so whatever it
  // does has happened before the sign-in starts waiting.
  Opener Browser() {
    return [this](const std::string& url) -> Result<void> {
      pages_.push_back(Browse(url));
      return {};
    };
  }
  AuthorizeOptions Options() {
    AuthorizeOptions o;
    // One port chosen for the test replaces the fixed defaults, so a program that holds one of
    // those on this machine cannot change the outcome.
    o.ports = {test::ClosedPort()};
    return o;
  }

  test::LoopbackServer server_;
  FakeOAuth oauth_{server_, {"client-1", "", ""}};
  std::shared_ptr<testing::MemoryTokens> tokens_ = std::make_shared<testing::MemoryTokens>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<session> s_ =
      testing::MakeSession(server_, oauth_, tokens_, testing::LoopbackClient(), clock_);
  PKCE pkce_ = pkcePair();
  std::vector<Page> pages_;
};

TEST_F(SignInTest, TheBrowserComesBackWithACodeThatIsTradedForTokens) {
  std::vector<Progress> reports;
  // Kept in a variable because the checks below need the port, and each call of Options asks for a
  // port anew.
  auto options = Options();
  auto got = authorize(
      Context::Background(), "drive", Builder(), Browser(),
      [&](const Progress& p) { reports.push_back(p); }, options);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->redirect, "http://127.0.0.1:" + std::to_string(options.ports[0]) + "/callback");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].stage, "url_ready");
  EXPECT_TRUE(reports[0].url.starts_with(oauth_.authorizeURL() + "?"));
  EXPECT_EQ(reports[1].stage, "waiting");
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].status, 200);
  // The page is sent before the code is traded, so it claims no connection that may still fail.
  EXPECT_NE(pages_[0].body.find("<h1>Signed in to Google Drive</h1>"), std::string::npos);
  EXPECT_NE(pages_[0].body.find("<title>Signed in to Google Drive - Tovik</title>"),
            std::string::npos);
  EXPECT_NE(
      pages_[0].body.find("<p>Return to Tovik to finish connecting. You can close this tab.</p>"),
      std::string::npos);
  EXPECT_EQ(pages_[0].body.find("connected"), std::string::npos);
  EXPECT_NE(pages_[0].body.find("Authorization complete"), std::string::npos);
  EXPECT_EQ(pages_[0].headers.find("Cache-Control")->second, "no-store");
  EXPECT_EQ(pages_[0].headers.find("Referrer-Policy")->second, "no-referrer");
  EXPECT_EQ(pages_[0].headers.find("Content-Type")->second, "text/html; charset=utf-8");

  // The fake refuses a verifier that does not fit the challenge, so success also shows that the
  // challenge reached it unchanged.
  ASSERT_TRUE(s_->exchange(Context::Background(), got->code, pkce_.verifier, got->redirect,
                           "no refresh token"));
  auto [set, ok] = tokens_->Token("drive");
  EXPECT_TRUE(ok);
  EXPECT_EQ(set.AccessToken, oauth_.accessToken());
  EXPECT_EQ(set.RefreshToken, oauth_.refreshToken());
  EXPECT_EQ(set.ExpiresAt, testing::MillisIn(*clock_, std::chrono::seconds(3600)));
  // Nothing of the server is left: the port can be taken again.
  EXPECT_TRUE(CallbackServer::Listen(options.ports[0]));
}

TEST_F(SignInTest, ARefusedConsentShowsTheProvidersCodeEscaped) {
  // The error contains markup to show both paths: the caller gets the text as it came, the page
  // gets it escaped.
  oauth_.AnswerAuthorize(AuthorizeAnswer::Error, "access_denied <b>");
  auto got = authorize(Context::Background(), "drive", Builder(), Browser(), nullptr, Options());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "access_denied <b>");
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_NE(pages_[0].body.find("<h1>Couldn&#39;t connect Google Drive</h1>"), std::string::npos);
  EXPECT_NE(pages_[0].body.find(">access_denied &lt;b&gt;</pre>"), std::string::npos);
  // Called directly to cover the ampersand and both kinds of quotes, which the first text lacks.
  std::string page = callbackPage("dropbox", false, R"(a&b "c" 'd')");
  EXPECT_NE(page.find(">a&amp;b &quot;c&quot; &#39;d&#39;</pre>"), std::string::npos);
  EXPECT_NE(page.find("<title>Couldn&#39;t connect Dropbox - Tovik</title>"), std::string::npos);
  EXPECT_NE(pages_[0].body.find("Authorization cancelled"), std::string::npos);
  // No code came back, so the token endpoint was never asked.
  EXPECT_EQ(oauth_.exchangeCalls(), 0);
}

TEST_F(SignInTest, ACallbackWithAnotherStateDecidesNothing) {
  // A forged callback first, then the real one: the real one decides.
  oauth_.AnswerAuthorize(AuthorizeAnswer::WrongState);
  // Both fetches use the same address; only the fake's answer differs. Both happen inside the
  // opener, so the slot holds the forged mark and the real code before the wait starts.
  auto opener = [this](const std::string& url) -> Result<void> {
    pages_.push_back(Browse(url));
    oauth_.AnswerAuthorize(AuthorizeAnswer::Code);
    pages_.push_back(Browse(url));
    return {};
  };
  auto got = authorize(Context::Background(), "drive", Builder(), opener, nullptr, Options());
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_NE(pages_[0].body.find("Couldn&#39;t connect"), std::string::npos);
  // A callback with another state gets a page without the detail box.
  EXPECT_EQ(pages_[0].body.find("class=\"detail\""), std::string::npos);
  EXPECT_NE(pages_[1].body.find("Signed in to Google Drive"), std::string::npos);

  // Only a forged callback before the time is up: the fixed text.
  oauth_.AnswerAuthorize(AuthorizeAnswer::WrongState);
  auto options = Options();
  // The forged callback arrives during the opener, before the wait, so one millisecond is enough.
  // The mark it leaves turns the timeout into the invalid-callback error.
  options.wait = std::chrono::milliseconds(1);
  auto forged = authorize(Context::Background(), "drive", Builder(), Browser(), nullptr, options);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().Message(), kInvalidCallback);
}

TEST_F(SignInTest, TheFirstAnswerDecidesAndLaterOnesOnlyGetTheirPage) {
  auto opener = [this](const std::string& url) -> Result<void> {
    pages_.push_back(Browse(url));
    oauth_.AnswerAuthorize(AuthorizeAnswer::NoCode);
    pages_.push_back(Browse(url));
    return {};
  };
  auto got = authorize(Context::Background(), "drive", Builder(), opener, nullptr, Options());
  ASSERT_TRUE(got) << got.error().Message();
  // The code is from the first fetch. The second offered an error, which the filled slot dropped.
  EXPECT_EQ(got->code, "code-1");
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_NE(pages_[1].body.find("Couldn&#39;t connect"), std::string::npos);

  // A real answer without a code fails with the fixed text.
  auto no_code =
      authorize(Context::Background(), "drive", Builder(), Browser(), nullptr, Options());
  // The fake still answers without a code, as set in the opener above, but this time that is the
  // first answer and so it decides.
  ASSERT_FALSE(no_code);
  EXPECT_EQ(no_code.error().Message(), kInvalidCallback);
}

TEST_F(SignInTest, AnExchangeWithoutRefreshTokenStoresNothing) {
  // The browser part succeeds, and only the token reply is incomplete. The text passed to exchange
  // comes back as the whole message, without a prefix.
  oauth_.ScriptToken({.no_refresh_token = true});
  auto got = authorize(Context::Background(), "drive", Builder(), Browser(), nullptr, Options());
  ASSERT_TRUE(got);
  auto r = s_->exchange(Context::Background(), got->code, pkce_.verifier, got->redirect,
                        "Google didn't return a refresh token");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Google didn't return a refresh token");
  EXPECT_FALSE(tokens_->Token("drive").second);

  // A wrong verifier is refused by the provider.
  oauth_.ScriptToken({});
  auto again = authorize(Context::Background(), "drive", Builder(), Browser(), nullptr, Options());
  ASSERT_TRUE(again);
  // A new pair's verifier cannot fit the challenge sent in the address. The endpoint's 400 stays
  // readable from the error, next to the message with the reply's body.
  auto refused = s_->exchange(Context::Background(), again->code, pkcePair().verifier,
                              again->redirect, "no refresh token");
  ASSERT_FALSE(refused);
  EXPECT_EQ(http::StatusOf(refused.error()), 400);
  EXPECT_TRUE(refused.error().Message().starts_with(
      "Google Drive token exchange failed: HTTP 400: {\"error\":\"invalid_grant\"}"));
}

TEST_F(SignInTest, AnOpenerThatFailsEndsTheSignIn) {
  auto options = Options();
  auto got = authorize(
      Context::Background(), "drive", Builder(),
      [](const std::string&) -> Result<void> { return Fail(Error("no browser")); }, nullptr,
      options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "opening the browser: no browser");
  // The server was already listening when the opener failed, so a free port shows that this early
  // return stops it too.
  EXPECT_TRUE(CallbackServer::Listen(options.ports[0]));
}

TEST_F(SignInTest, CancellingClosesAnIdleBrowserConnectionAndFreesThePort) {
  auto options = Options();
  // Declared outside the opener because the connection has to stay open until authorize has
  // returned.
  int idle = -1;
  Context ctx = Context::Background().WithCancel();
  auto opener = [&](const std::string&) -> Result<void> {
    // A browser's pre-connection: connected, nothing sent.
    idle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(options.ports[0]));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return {};
  };
  auto got = authorize(
      ctx, "drive", Builder(), opener,
      [&](const Progress& p) {
        // This is the last report before the wait, so the wait begins with the context already
        // cancelled. It has to end at once, since the default of five minutes is still in force
        // here.
        if (p.stage == "waiting") ctx.Cancel();
      },
      options);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrCancelled));
  EXPECT_EQ(got.error().Message(), "cancelled");
  EXPECT_TRUE(CallbackServer::Listen(options.ports[0]));
  char c;
  // recv gives 0 after an orderly close and -1 after a reset, and both count. On a connection
  // still open it would block.
  EXPECT_LE(::recv(idle, &c, 1, 0), 0);  // closed by the server
  ::close(idle);
}

TEST_F(SignInTest, WithoutAnAnswerTheWaitEnds) {
  auto options = Options();
  // The opener reports success but nobody calls back. The message is a fixed text, so it is the
  // same for a wait of one millisecond.
  options.wait = std::chrono::milliseconds(1);
  auto got = authorize(
      Context::Background(), "drive", Builder(),
      [](const std::string&) -> Result<void> { return {}; }, nullptr, options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "Authorization timed out after 5 minutes");
}

TEST_F(SignInTest, TakenPortsAreSkippedAndAllTakenIsExplained) {
  HeldPort first;
  auto options = Options();
  // The held port goes first, so authorize has to fail on it and move on. The redirect then names
  // the second port.
  options.ports.insert(options.ports.begin(), first.port);
  auto got = authorize(Context::Background(), "drive", Builder(), Browser(), nullptr, options);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->redirect, "http://127.0.0.1:" + std::to_string(options.ports[1]) + "/callback");

  pages_.clear();
  // Created at full size and not grown afterwards: growing would copy the elements, and destroying
  // the originals would close the sockets that hold the ports.
  std::vector<HeldPort> held(5);
  AuthorizeOptions all;
  all.ports.clear();
  for (auto& h : held) all.ports.push_back(h.port);
  auto none = authorize(Context::Background(), "drive", Builder(), Browser(), nullptr, all);
  ASSERT_FALSE(none);
  EXPECT_TRUE(Is(none.error(), ErrNoLoopbackPort));
  std::string list = fmt::format("[{}]", fmt::join(all.ports, " "));
  // The message lists the ports in the order tried but quotes only the error of the last one.
  EXPECT_EQ(none.error().Message(),
            fmt::format("clouds: no free loopback port for the sign-in (tried {}; last error "
                        "listen tcp 127.0.0.1:{}: bind: Address already in use). On Linux, see "
                        "which programs hold these ports with 'ss -ltnp'",
                        list, all.ports.back()));
  // The failure comes before the address is built, so no browser was opened.
  EXPECT_TRUE(pages_.empty());
}

TEST_F(SignInTest, AConnectRunsTheStepsInOrderAndStoresTheTokens) {
  std::vector<std::string> steps;
  // The address has to carry the challenge it is given, because signIn keeps the matching verifier
  // to itself. With another challenge the fake would refuse the exchange.
  SignInSteps drive{
      .address =
          [&](const std::string& redirect, const std::string& state, const std::string& challenge) {
            steps.push_back("address");
            // A SHA-256 digest has 32 bytes, which make 43 characters of base64url without
            // padding.
            EXPECT_EQ(challenge.size(), 43u);
            return oauth_.authorizeURL() + "?" +
                   formEncode({{"client_id", "client-1"},
                               {"code_challenge", challenge},
                               {"code_challenge_method", "S256"},
                               {"redirect_uri", redirect},
                               {"response_type", "code"},
                               {"state", state}});
          },
      .missing_refresh = "no refresh token",
      .authorized = [&] { steps.push_back("authorized"); }};
  ASSERT_TRUE(signIn(Context::Background(), *s_, drive, Browser(), nullptr, Options()));
  EXPECT_EQ(steps, (std::vector<std::string>{"address", "authorized"}));
  EXPECT_EQ(oauth_.exchangeCalls(), 1);
  EXPECT_EQ(tokens_->Token("drive").first.AccessToken, oauth_.accessToken());

  // Without client settings nothing else happens, not even the browser.
  steps.clear();
  pages_.clear();
  s_->cfg.ClientID.clear();
  auto r = signIn(Context::Background(), *s_, drive, Browser(), nullptr, Options());
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNotConfigured));
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(pages_.empty());
}

TEST(SignIn, FixedValues) {
  // Ports and hosts end up in the redirect address that the provider has to accept, so a change to
  // them reaches beyond this code.
  EXPECT_EQ(callbackPorts, (std::array<int, 5>{42813, 45927, 49281, 56419, 61873}));
  EXPECT_EQ(redirectHost("onedrive"), "localhost");
  EXPECT_EQ(redirectHost("drive"), "127.0.0.1");
  EXPECT_EQ(displayName("onedrive"), "Microsoft OneDrive");
  PKCE p = pkcePair();
  EXPECT_EQ(p.verifier.size(), 43u);
  EXPECT_EQ(p.challenge.size(), 43u);
  // The expected value comes from a test helper, so the challenge is not compared with the result
  // of pkceChallenge itself.
  EXPECT_EQ(p.challenge, test::Sha256Base64URL(p.verifier));
  // 16 bytes encode to 24 characters, two of them padding, which leaves 22.
  EXPECT_EQ(randomString(16).size(), 22u);
  // Two draws of 128 random bits do not coincide in practice, so equal strings would mean that the
  // source is not random.
  EXPECT_NE(randomString(16), randomString(16));
}

}  // namespace
}  // namespace tovik::clouds
