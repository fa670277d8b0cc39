/*
 * Reads reply bodies within a size bound and repeats requests that may succeed later. doRetry
 * builds and sends a new request per attempt; after a retryable status it takes the delay from the
 * reply, drains the body and then sleeps on the context's clock. The last attempt's reply is
 * handed back unread even when its status is a retryable one, so callers must check the status and
 * consume the body themselves.
 */
#include "clouds/replies.hpp"

#include <charconv>

#include "base/unicode.hpp"

namespace tovik::clouds {

namespace {

constexpr int kAttempts = 4;
constexpr std::chrono::seconds kLongestRetryAfter{60};

std::chrono::milliseconds Backoff(int attempt) {
  // Attempts count from 0, so the waits are 500 ms, 1 s and 2 s.
  return std::chrono::milliseconds(500) * (1 << attempt);
}

// On the context's clock, so tests spend the waits without waiting.
Result<void> wait(const Context& ctx, std::chrono::milliseconds d) {
  if (!ctx.Clock().Sleep(d, ctx)) return Fail(ErrCancelled);
  return {};
}

}  // namespace

void drain(http::Reply& resp) {
  char buf[16384];
  size_t total = 0;
  while (total < kBodyLimit) {
    auto n = resp.Read(buf, std::min(sizeof buf, kBodyLimit - total));
    if (!n || *n == 0) break;
    total += *n;
  }
  resp.Close();
}

std::string readBody(http::Reply& resp) {
  std::string out(kBodyLimit, '\0');
  size_t total = 0;
  while (total < kBodyLimit) {
    auto n = resp.Read(out.data() + total, kBodyLimit - total);
    if (!n) {
      // A failure part way drops what was already read, so callers get an empty text and not a
      // truncated one.
      total = 0;
      break;
    }
    if (*n == 0) break;
    total += *n;
  }
  out.resize(total);
  resp.Close();
  return out;
}

Result<std::string> readReply(http::Reply& resp, size_t limit) {
  std::string out;
  char buf[65536];
  for (;;) {
    // One byte past the limit tells a body of exactly the limit from a longer one.
    size_t room = limit - out.size() + 1;
    auto n = resp.Read(buf, std::min(sizeof buf, room));
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    if (*n >= room) {
      resp.Close();
      return Fail(Errorf("reply is longer than {} bytes", limit));
    }
    out.append(buf, *n);
  }
  resp.Close();
  return out;
}

Error httpError(std::string op, http::Reply& resp) {
  int status = resp.status();
  return http::StatusError({.op = std::move(op), .status = status, .body = readBody(resp)});
}

bool revokedRefresh(int status, const std::string& body) {
  return status == 401 || (status == 400 && body.find("invalid_grant") != std::string::npos);
}

bool retryable(int status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds retryDelay(const http::Reply* resp, int attempt) {
  if (resp != nullptr) {
    if (auto header = resp->headers().Get("Retry-After")) {
      std::string_view text = TrimSpace(*header);
      bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
      if (digits) {
        // Any count of seconds, however long its digits, waits at most the cap.
        int64_t seconds = 0;
        auto read = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // A number too big for int64_t is reported through ec, while 99999999 parses and is caught
        // by the comparison.
        if (read.ec != std::errc() || seconds > kLongestRetryAfter.count()) {
          return kLongestRetryAfter;
        }
        return std::chrono::seconds(seconds);
      }
    }
  }
  return Backoff(attempt);
}

Result<http::Reply> doRetry(const Context& ctx, const http::Client& client,
                            const RequestBuilder& build) {
  std::optional<Error> last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (ctx.Done()) return Fail(ErrCancelled);
    auto request = build(ctx);
    if (!request) return Fail(request.error());
    auto resp = client.Send(ctx, std::move(*request));
    if (!resp) {
      if (ctx.Done()) return Fail(ErrCancelled);
      if (Is(resp.error(), http::ErrRedirectLoop)) return Fail(resp.error());
      last = resp.error();
      if (attempt < kAttempts - 1) {
        if (auto r = wait(ctx, Backoff(attempt)); !r) return Fail(r.error());
      }
      continue;
    }
    if (retryable(resp->status()) && attempt < kAttempts - 1) {
      auto delay = retryDelay(&*resp, attempt);
      // The delay is taken first because draining closes the reply.
      drain(*resp);
      if (auto r = wait(ctx, delay); !r) return Fail(r.error());
      continue;
    }
    return resp;
  }
  // Reached only when the final attempt failed in transport, so last is set here.
  return Fail(*last);
}

}  // namespace tovik::clouds
