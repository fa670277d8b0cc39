#include "base/url.hpp"

#include <cctype>

namespace tovik {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

Result<void> CheckEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) {
      return Fail(Errorf("invalid URL escape {}", Quote(text.substr(i, 3))));
    }
  }
  return {};
}

}  // namespace

Result<URL> ParseURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Fail(Error("invalid control character in URL"));
    }
  }
  URL url;
  std::string_view rest = text;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail(Error("missing protocol scheme"));
      url.scheme = std::string(text.substr(0, i));
      rest = text.substr(i + 1);
    }
    break;
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    if (auto r = CheckEscapes(authority); !r) return Fail(r.error());
    url.host = std::string(authority);
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return Fail(Error("missing ']' in host"));
      url.hostname = std::string(authority.substr(1, close - 1));
    } else {
      url.hostname = std::string(authority.substr(0, authority.rfind(':')));
    }
  }
  if (auto r = CheckEscapes(rest.substr(0, rest.find('#'))); !r) return Fail(r.error());
  url.rest = std::string(rest);
  return url;
}

}  // namespace tovik
