// A small URL reader: the scheme and the host of an address, with the usual refusals (control
// characters, a missing scheme before ':', broken percent escapes); references resolved against
// a base; percent-decoding.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik {

struct URL {
  std::string scheme;    // as written (not lower-cased)
  std::string host;      // the authority's host and port, without user information
  std::string hostname;  // the host without its port or IPv6 brackets
  std::string rest;      // everything after the authority (or after the scheme without one)
};

Result<URL> ParseURL(std::string_view text);

// `ref` resolved against the absolute address `base` as RFC 3986 says (dot segments removed).
std::string ResolveReference(std::string_view base, std::string_view ref);

// Percent-decoding as in a URL path ("+" stays "+").
Result<std::string> PercentDecode(std::string_view text);

// "scheme://host:port", lower-cased, the port always given: two addresses of one origin give the
// same text. Nothing of the path or query is kept, so it may appear in messages.
Result<std::string> OriginOf(std::string_view url);

// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(std::string_view host);

}  // namespace tovik
