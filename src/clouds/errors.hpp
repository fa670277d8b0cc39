// The cloud subsystem's sentinels and its error for replies outside 200-299.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace tovik::clouds {

// The one sentinel without the "clouds: " prefix.
inline const Error ErrCancelled = Sentinel("cancelled");
inline const Error ErrReconnect = Sentinel("clouds: session expired, reconnect");
inline const Error ErrNotConfigured = Sentinel("clouds: provider is not configured in this build");
// A reply that redirects without end: the same again would go the same way.
inline const Error ErrRedirectLoop = Sentinel("clouds: too many redirects");

// A reply with a status outside 200-299, kept in the error that httpErrorOf makes.
struct HTTPError {
  std::string Op;
  int Status = 0;
  std::string Body;  // at most the first 64 KiB
};

// "op: HTTP status: body", carrying the HTTPError for statusOf and asHTTP.
Error httpErrorOf(HTTPError e);

// The HTTPError in the error's chain, if any.
std::optional<HTTPError> asHTTP(const Error& err);
// Its status, 0 when there is none.
int statusOf(const Error& err);

}  // namespace tovik::clouds
