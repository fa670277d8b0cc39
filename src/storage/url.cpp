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
  return percentDecode(rest.substr(0, rest.find_first_of("?#")));
}

std::optional<std::string> mediaType(std::string_view content_type) {
  std::string_view v = TrimSpace(content_type.substr(0, content_type.find(';')));
  auto slash = v.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == v.size()) return std::nullopt;
  if (!std::ranges::all_of(v.substr(0, slash), tokenChar) ||
      !std::ranges::all_of(v.substr(slash + 1), tokenChar)) {
    return std::nullopt;
  }
  return ToLower(v);
}

Result<std::string> percentDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (;;) {
    auto percent = text.find('%');
    out.append(text.substr(0, percent));
    if (percent == std::string_view::npos) break;
    int hi = percent + 1 < text.size() ? hex(text[percent + 1]) : -1;
    int lo = percent + 2 < text.size() ? hex(text[percent + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return Fail(Errorf("invalid URL escape {}", Quote(text.substr(percent, 3))));
    }
    out += static_cast<char>(hi * 16 + lo);
    text.remove_prefix(percent + 3);
  }
  return out;
}

}  // namespace tovik::storage
