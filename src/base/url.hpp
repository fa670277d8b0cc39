// A small URL reader: the scheme and the host of an address, with the usual refusals (control
// characters, a missing scheme before ':', broken percent escapes).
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

}  // namespace tovik
