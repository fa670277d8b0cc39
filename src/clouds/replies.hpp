// Reading what a reply holds, within bounds, and the retry loop every cloud request goes through.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/http_client.hpp"
#include "base/result.hpp"
#include "clouds/errors.hpp"

namespace tovik::clouds {

inline constexpr size_t kBodyLimit = 65'536;
// From a request being sent to its reply's head.
inline constexpr std::chrono::seconds kReplyHeadLimit{30};
// Far above any listing page a provider sends, far below what would strain memory.
inline constexpr size_t kReplyLimit = 16 << 20;

// Reads and discards at most 64 KiB of the body, then closes it (a short rest lets the
// connection be reused).
void drain(http::Reply& resp);
// At most 64 KiB of the body as text (empty when reading fails), then closes it.
std::string readBody(http::Reply& resp);
// The whole body, then closed; a body longer than `limit` is an error.
Result<std::string> readReply(http::Reply& resp, size_t limit);
// An http::StatusError named `op` with the reply's status and at most 64 KiB of its body.
Error httpError(std::string op, http::Reply& resp);

// 401, or 400 naming "invalid_grant": the refresh token is no good any more.
bool revokedRefresh(int status, const std::string& body);
// 429, 500, 502, 503, 504.
bool retryable(int status);

// The wait before the attempt after `attempt`: the reply's "Retry-After" in whole seconds (at
// most 60), else 500 ms doubled per attempt.
std::chrono::milliseconds retryDelay(const http::Reply* resp, int attempt);

// Makes a complete new request for each attempt.
using RequestBuilder = std::function<Result<http::OutgoingRequest>(const Context&)>;

// Up to 4 attempts: busy and failing servers (retryable statuses) and transport failures are
// tried again after a back-off spent on the context's clock (a redirect loop is not);
// ErrCancelled once the context has ended.
Result<http::Reply> doRetry(const Context& ctx, const http::Client& client,
                            const RequestBuilder& build);

}  // namespace tovik::clouds
