/*
 * Signs a user in at a cloud provider through the browser and has the session trade the resulting
 * code for tokens. signIn checks the configuration, makes a PKCE pair and calls authorize, which
 * takes a loopback port, opens the provider's page and waits. The callback handler and the
 * context's cancellation reach that wait only through a shared slot guarded by its mutex. An
 * answer in the slot counts before a cancellation, and a cancellation before a timeout. The
 * exchange then needs the code, the verifier that signIn kept and the redirect address that
 * authorize settled on.
 */
#include "clouds/signin.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "clouds/callback_request.hpp"
#include "clouds/callback_server.hpp"
#include "clouds/errors.hpp"
#include "clouds/session.hpp"

namespace tovik::clouds {

namespace {

// EVP_EncodeBlock writes padded Base64 and a closing NUL, so the buffer has four characters for
// every three bytes begun, plus one. For n = 32 that is 4 * 11 + 1 = 45; the returned length is
// 44, without the NUL, and removing the one '=' leaves 43.
std::string Base64URL(const unsigned char* data, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// Replaces the characters with a meaning in HTML text and quoted attributes. It reads the input
// once and writes elsewhere, so the & of an entity just written is not escaped again.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The one answer that decides the sign-in; later ones are dropped.
struct AnswerSlot {
  std::mutex mu;
  std::condition_variable cv;
  // Empty until a callback with the right state arrives, then either the code or the error.
  std::optional<Result<std::string>> answer;
  bool forged = false;  // a callback came with another state
  // Set when the context is done, which ends the wait without an answer.
  bool woken = false;

  // May be called several times, for instance when the page is reloaded. Only the first value is
  // kept, so a code already received cannot be replaced.
  void Offer(Result<std::string> a) {
    std::lock_guard lock(mu);
    if (!answer) answer = std::move(a);
    cv.notify_all();
  }
};

}  // namespace

std::string displayName(const Provider& provider) {
  if (provider == "drive") return "Google Drive";
  if (provider == "onedrive") return "Microsoft OneDrive";
  if (provider == "dropbox") return "Dropbox";
  return provider.value;
}

// The host becomes part of the redirect address, which an OAuth provider compares with what is
// registered for the client. The two spellings are therefore not interchangeable, though both mean
// this machine.
std::string redirectHost(const Provider& provider) {
  return provider == "onedrive" ? "localhost" : "127.0.0.1";
}

// The text is longer than n: 16 bytes give 22 characters, 32 give 43. RAND_bytes reports success
// only as 1; with any other result the state and the verifier could be predictable.
std::string randomString(size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    // The system's random source failing is not something to sign in through.
    std::abort();
  }
  return Base64URL(reinterpret_cast<const unsigned char*>(bytes.data()), n);
}

// Hashes the verifier's text, not the bytes it was encoded from, because the provider repeats the
// calculation on the text it receives in the exchange.
std::string pkceChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return Base64URL(digest, sizeof digest);
}

// 32 bytes make a verifier of 43 characters, the shortest that PKCE allows.
PKCE pkcePair() {
  std::string verifier = randomString(32);
  return {verifier, pkceChallenge(verifier)};
}

// The name, the heading and the detail are escaped before they enter the template, since the
// detail can be text from the callback's query. The message and the badge values are fixed strings
// and go in as they are.
std::string callbackPage(const Provider& provider, bool success, const std::string& detail) {
  std::string display = displayName(provider);
  std::string name = Escape(display);
  // The code is only traded for tokens after this page is sent, so success here means signed
  // in, not yet connected: Tovik itself says whether the connection came about.
  std::string heading = Escape(success ? "Signed in to " + display : "Couldn't connect " + display);
  const char* message = success
                            ? "Return to Tovik to finish connecting. You can close this tab."
                            : "Nothing was changed. Head back to Tovik and try connecting again.";
  std::string detail_box =
      detail.empty() ? "" : fmt::format("<pre class=\"detail\">{}</pre>\n", Escape(detail));
  // fmt takes a single brace as the start of an argument, so each literal brace of the style sheet
  // is doubled in the template.
  return fmt::format(
      R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>{heading} - Tovik</title>
<style>
:root {{ --bg: #f4f7fb; --text: #101f2e; --muted: #5b6b7c; --ok: #12a150; --fail: #d93a3a;
  --line: rgba(16, 31, 46, 0.14); }}
@media (prefers-color-scheme: dark) {{
  :root {{ --bg: #0d1219; --text: #eef3f8; --muted: #97a6b5; --ok: #35d07f; --fail: #ff6b6b;
    --line: rgba(238, 243, 248, 0.16); }}
}}
* {{ box-sizing: border-box; }}
body {{ margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  background: var(--bg); color: var(--text); font: 15px system-ui, -apple-system, "Segoe UI",
  Roboto, Ubuntu, Cantarell, sans-serif; }}
main {{ max-width: 440px; padding: 32px 24px; text-align: center; }}
.marks {{ display: flex; align-items: center; justify-content: center; gap: 12px;
  margin-bottom: 28px; }}
.app {{ width: 56px; height: 56px; border-radius: 14px; background: #48B2F4; color: #fff;
  font-weight: 700; font-size: 28px; display: flex; align-items: center; justify-content: center; }}
.link {{ width: 36px; height: 2px; background: {link}; }}
.provider {{ border: 1px solid var(--line); border-radius: 10px; padding: 8px 12px; }}
h1 {{ font-size: 22px; margin: 0 0 10px; }}
p {{ color: var(--muted); margin: 0 0 18px; line-height: 1.5; }}
.detail {{ font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 13px;
  text-align: left; white-space: pre-wrap; word-break: break-word; border: 1px solid var(--line);
  border-radius: 8px; padding: 10px 12px; margin: 0 0 18px; }}
.hint {{ font-size: 13px; color: var(--muted); }}
.badge {{ display: inline-block; padding: 3px 10px; border-radius: 999px; color: #fff;
  background: {badge}; margin-right: 6px; }}
</style>
</head>
<body>
<main>
<div class="marks"><div class="app">T</div><div class="link"></div><div class="provider">{name}</div></div>
<h1>{heading}</h1>
<p>{message}</p>
{detail_box}<div class="hint"><span class="badge">{badge_text}</span></div>
</main>
</body>
</html>
)",
      fmt::arg("heading", heading), fmt::arg("name", name), fmt::arg("message", message),
      fmt::arg("detail_box", detail_box), fmt::arg("link", success ? "var(--ok)" : "var(--line)"),
      fmt::arg("badge", success ? "var(--ok)" : "var(--fail)"),
      fmt::arg("badge_text", success ? "Authorization complete" : "Authorization cancelled"));
}

// The order of steps matters. The port has to be held before the redirect address can be built,
// and the handler has to be serving before the browser opens, because the answer may arrive while
// `open` is still running. Such an early answer stays in the slot, and the wait finds it at once.
Result<Authorized> authorize(const Context& ctx, const Provider& provider,
                             const AddressBuilder& build, const Opener& open,
                             const ProgressFn& progress, const AuthorizeOptions& options) {
  std::unique_ptr<CallbackServer> server;
  std::optional<Error> last;
  for (int port : options.ports) {
    auto listening = CallbackServer::Listen(port);
    if (listening) {
      server = std::move(*listening);
      break;
    }
    last = listening.error();
  }
  if (!server) {
    return Fail(
        Errorf("{} (tried [{}]; last error {}). On Linux, see which programs hold these ports with "
               "'ss -ltnp'",
               ErrNoLoopbackPort, fmt::join(options.ports, " "), last ? last->Message() : "none"));
  }

  const std::string state = randomString(16);
  const std::string redirect =
      fmt::format("http://{}:{}/callback", redirectHost(provider), server->port());
  // Shared ownership lets the handler and the cancellation callback hold the slot without
  // depending on this function's stack frame.
  auto slot = std::make_shared<AnswerSlot>();
  server->Start(
      [provider, state, slot](const http::Request& req) {
        if (req.path != "/callback") return http::Response::Text(404, "Not Found");
        std::string code = queryValue(req.query, "code");
        std::string got_state = queryValue(req.query, "state");
        std::string error = queryValue(req.query, "error");
        bool matches = got_state == state;
        // An error outweighs a code that comes with it, and a code counts only with the right
        // state.
        bool success = matches && error.empty() && !code.empty();
        http::Response res;
        res.headers.Set("Content-Type", "text/html; charset=utf-8");
        // The address of this page contains the code, so the page is kept out of caches and its
        // address out of referrers.
        res.headers.Set("Cache-Control", "no-store");
        res.headers.Set("Referrer-Policy", "no-referrer");
        // Error text appears only when the state matches, so a foreign request cannot place its
        // own words on the page.
        res.body = callbackPage(provider, success, matches ? error : "");
        if (!matches) {
          // Any page in the browser can reach this port: only the real answer decides.
          std::lock_guard lock(slot->mu);
          // The wait goes on; the flag only changes which error is reported if time runs out.
          slot->forged = true;
          return res;
        }
        if (success) {
          slot->Offer(code);
        } else {
          slot->Offer(Fail(Error(error.empty() ? std::string(kInvalidCallback) : error)));
        }
        return res;
      },
      {.header_limit = options.header_limit});
  // However the wait ends, the server and its connections are gone before this returns.
  struct StopOnExit {
    CallbackServer& s;
    ~StopOnExit() { s.Stop(); }
  } stop_on_exit{*server};

  std::string url = build(redirect, state);
  if (auto r = open(url); !r) return Fail(Errorf("opening the browser: {}", r.error()));
  if (progress) {
    progress(Progress{.provider = provider, .stage = "url_ready", .url = url});
    progress(Progress{.provider = provider, .stage = "waiting"});
  }

  // The flag is set under the lock that the wait's predicate is checked under, so a cancellation
  // just before the wait goes to sleep is not lost.
  auto wake = ctx.OnDone([slot] {
    std::lock_guard lock(slot->mu);
    slot->woken = true;
    slot->cv.notify_all();
  });
  // Declared after stop_on_exit and `wake`, so it is released before either is destroyed. A
  // handler waiting for the mutex can then finish while the server stops.
  std::unique_lock lock(slot->mu);
  // Returns the predicate's value: true for an answer or a cancellation, false when time ran out.
  // As the answer is looked at first, true without one means cancelled.
  bool answered = slot->cv.wait_for(lock, options.wait,
                                    [&] { return slot->answer.has_value() || slot->woken; });
  if (slot->answer) {
    auto answer = std::move(*slot->answer);
    if (!answer) return Fail(answer.error());
    return Authorized{std::move(*answer), redirect};
  }
  if (answered) return Fail(ErrCancelled);
  if (slot->forged) return Fail(Error(std::string(kInvalidCallback)));
  return Fail(Error("Authorization timed out after 5 minutes"));
}

Result<void> signIn(const Context& ctx, session& s, const SignInSteps& steps, const Opener& open,
                    const ProgressFn& progress, const AuthorizeOptions& options) {
  // Tested first, so that a build without a client id takes no port and opens no browser.
  if (auto r = s.configured(); !r) return r;
  PKCE pair = pkcePair();
  auto got = authorize(
      ctx, s.provider,
      [&](const std::string& redirect, const std::string& state) {
        return steps.address(redirect, state, pair.challenge);
      },
      open, progress, options);
  if (!got) return Fail(got.error());
  if (steps.authorized) steps.authorized();
  // The redirect comes back from authorize because the port is chosen there, and OAuth requires
  // the exchange to repeat the address used in the authorization request.
  return s.exchange(ctx, got->code, pair.verifier, got->redirect, steps.missing_refresh);
}

}  // namespace tovik::clouds
