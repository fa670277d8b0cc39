/*
 * Checks and takes apart web addresses and content types as text, without any network access.
 * validLink refuses control characters before parsing, then requires an http or https scheme and a
 * host.
 */
#include "storage/url.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

// Whether the text holds an ASCII control character (plain loop: addresses may be huge).
bool hasControl(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 32 || c == 127) return true;
  }
  return false;
}

// Bytes from 0x80 up fail whether char is signed (negative, so not above 32) or unsigned (not
// below 127).
bool tokenChar(char c) {
  return c > 32 && c < 127 && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string::npos;
}

}  // namespace

Result<void> validLink(std::string_view address) {
  if (hasControl(address)) return Fail(Errorf("{}: control character", ErrInvalidLink));
  auto url = ParseURL(address);
  if (!url) return Fail(Errorf("{}: {}", ErrInvalidLink, url.error()));
  std::string scheme = ToLower(url->scheme);
  if (scheme != "http" && scheme != "https") {
    return Fail(Errorf("{}: scheme {}", ErrInvalidLink, Quote(url->scheme)));
  }
  if (url->host.empty()) return Fail(Errorf("{}: no host", ErrInvalidLink));
  return {};
}

Result<std::string> urlPath(const URL& url) {
  std::string_view rest = url.rest;
  // The cut comes before decoding, so an escaped "?" stays in the path: "/a%3Fb?w=1" gives "/a?b".
  return PercentDecode(rest.substr(0, rest.find_first_of("?#")));
}

std::optional<std::string> mediaType(std::string_view content_type) {
  std::string_view v = TrimSpace(content_type.substr(0, content_type.find(';')));
  auto slash = v.find('/');
  // Both sides of the slash must be non-empty. " Image/PNG ; q=1" gives "image/png"; "a/b/c" fails
  // below, as "/" is no token character.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == v.size()) return std::nullopt;
  if (!std::ranges::all_of(v.substr(0, slash), tokenChar) ||
      !std::ranges::all_of(v.substr(slash + 1), tokenChar)) {
    return std::nullopt;
  }
  return ToLower(v);
}

}  // namespace tovik::storage
