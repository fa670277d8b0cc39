// The cloud rules for addresses: which a server may hand back, and how paths and forms are escaped.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik::clouds {

// An address a server handed back (an upload, download or next-page address) is used only over
// https, or over plain http to loopback when `configured` (the API base) is itself loopback.
Result<void> checkServerAddress(std::string_view url, std::string_view configured);

// One path segment with everything but the unreserved characters percent-escaped.
std::string pathEscape(std::string_view segment);

// application/x-www-form-urlencoded, keys in ascending order.
std::string formEncode(const std::map<std::string, std::string>& form);

}  // namespace tovik::clouds
