/*
 * Judges addresses by their origin and escapes text byte by byte for paths and forms. The two
 * escapers let the same characters through and differ only in how they write a space.
 */
#include "clouds/addresses.hpp"

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "base/url.hpp"

namespace tovik::clouds {

// An https origin passes without a look at the configured base, so an unreadable base matters only
// for plain http, which it then rules out.
Result<void> checkServerAddress(std::string_view url, std::string_view configured) {
  auto origin = OriginOf(url);
  if (!origin) return Fail(origin.error());
  if (origin->starts_with("https://")) return {};
  auto base = OriginOf(configured);
  // Cuts at the last colon, so the colons inside a bracketed IPv6 host survive: [::1]:8080 gives
  // [::1].
  auto hostOf = [](const std::string& o) {
    auto start = o.find("://") + 3;
    return o.substr(start, o.rfind(':') - start);
  };
  if (origin->starts_with("http://") && base && IsLoopbackHost(hostOf(*base)) &&
      IsLoopbackHost(hostOf(*origin))) {
    return {};
  }
  return Fail(Errorf("clouds: refusing the address the server gave at {}", *origin));
}

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}
}  // namespace

std::string pathEscape(std::string_view segment) {
  std::string out;
  // Works on bytes, not characters: é is two bytes in UTF-8 and becomes %C3%A9.
  for (unsigned char c : segment) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The key "a b" with the value "c&d" gives a+b=c%26d.
std::string formEncode(const std::map<std::string, std::string>& form) {
  auto escape = [](std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
      if (unreserved(c)) {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [key, value] : form) {
    if (!out.empty()) out += '&';
    out += escape(key) + "=" + escape(value);
  }
  return out;
}

}  // namespace tovik::clouds
