// The cloud subsystem's sentinels. A reply with a status outside 200-299 is an http::StatusError.
#pragma once

#include "base/error.hpp"

namespace tovik::clouds {

// The one sentinel without the "clouds: " prefix.
inline const Error ErrCancelled = Sentinel("cancelled");
inline const Error ErrReconnect = Sentinel("clouds: session expired, reconnect");
inline const Error ErrNotConfigured = Sentinel("clouds: provider is not configured in this build");

}  // namespace tovik::clouds
