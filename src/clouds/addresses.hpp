// What the cloud HTTP rules need to know of an address: its origin and whether it is loopback.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik::clouds {

// "scheme://host:port", lower-cased, the port always given: two addresses of one origin give the
// same text. Nothing of the path or query is kept, so it may appear in messages.
Result<std::string> originOf(std::string_view url);

// 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(std::string_view host);

// An address a server handed back (an upload, download or next-page address) is used only over
// https, or over plain http to loopback when `configured` (the API base) is itself loopback.
Result<void> checkServerAddress(std::string_view url, std::string_view configured);

// One path segment with everything but the unreserved characters percent-escaped.
std::string pathEscape(std::string_view segment);

// application/x-www-form-urlencoded, keys in ascending order.
std::string formEncode(const std::map<std::string, std::string>& form);

}  // namespace tovik::clouds
