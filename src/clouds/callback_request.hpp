// What the browser sends back to the sign-in's loopback server: the request head and the
// values of its query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"

namespace tovik::clouds {

// The request line and header fields of a complete head (without its closing blank line);
// nothing when it is not HTTP.
std::optional<http::Request> parseRequestHead(std::string_view head);

// The first value of `key` in a query, form-decoded; empty when missing.
std::string queryValue(std::string_view query, std::string_view key);

}  // namespace tovik::clouds
