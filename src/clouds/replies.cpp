#include "clouds/replies.hpp"

#include <charconv>

#include "base/unicode.hpp"

namespace tovik::clouds {

namespace {

constexpr int kAttempts = 4;
constexpr std::chrono::seconds kLongestRetryAfter{60};

std::chrono::milliseconds Backoff(int attempt) {
  return std::chrono::milliseconds(500) * (1 << attempt);
}

}  // namespace

void drain(Response& resp) {
  char buf[16384];
  size_t total = 0;
  while (total < kBodyLimit) {
    auto n = resp.Read(buf, std::min(sizeof buf, kBodyLimit - total));
    if (!n || *n == 0) break;
    total += *n;
  }
  resp.Close();
}

std::string readBody(Response& resp) {
  std::string out(kBodyLimit, '\0');
  size_t total = 0;
  while (total < kBodyLimit) {
    auto n = resp.Read(out.data() + total, kBodyLimit - total);
    if (!n) {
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

Error httpError(std::string op, Response& resp) {
  int status = resp.status();
  return httpErrorOf({std::move(op), status, readBody(resp)});
}

bool revokedRefresh(int status, const std::string& body) {
  return status == 401 || (status == 400 && body.find("invalid_grant") != std::string::npos);
}

bool retryable(int status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds retryDelay(const Response* resp, int attempt) {
  if (resp != nullptr) {
    if (auto header = resp->headers().Get("Retry-After")) {
      std::string_view text = TrimSpace(*header);
      int64_t seconds = -1;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (ec == std::errc() && end == text.data() + text.size() && !text.empty() && seconds >= 0) {
        return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds),
                                                   kLongestRetryAfter);
      }
    }
  }
  return Backoff(attempt);
}

Result<Response> doRetry(const Context& ctx, const HTTPClient& client,
                         const RequestBuilder& build) {
  std::optional<Error> last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (ctx.Done()) return Fail(ErrCancelled);
    auto request = build(ctx);
    if (!request) return Fail(request.error());
    auto resp = client.Send(ctx, std::move(*request));
    if (!resp) {
      if (ctx.Done()) return Fail(ErrCancelled);
      last = resp.error();
      if (attempt < kAttempts - 1) {
        if (auto r = client.Sleep(ctx, Backoff(attempt)); !r) return Fail(r.error());
      }
      continue;
    }
    if (retryable(resp->status()) && attempt < kAttempts - 1) {
      auto delay = retryDelay(&*resp, attempt);
      drain(*resp);
      if (auto r = client.Sleep(ctx, delay); !r) return Fail(r.error());
      continue;
    }
    return resp;
  }
  return Fail(*last);
}

}  // namespace tovik::clouds
