/*
 * Takes apart the text of one HTTP request. parseRequestHead splits the head into method, path,
 * query and fields and leaves the query as it came; queryValue splits that query and only then
 * decodes the pieces, so an escaped & or = inside a value doesn't act as a separator.
 */
#include "clouds/callback_request.hpp"

#include "base/unicode.hpp"

namespace tovik::clouds {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign without two hex digits after it stays as it is: %2B gives +, while %2 and %zz
// come back unchanged.
std::string QueryUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::optional<http::Request> parseRequestHead(std::string_view head) {
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  // The target lies between the first and the last space. In GET /a?b=1 HTTP/1.1 these are at 3
  // and 10, so it is the six characters from 4.
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1 || !line.substr(sp2 + 1).starts_with("HTTP/")) {
    return std::nullopt;
  }
  http::Request req;
  req.method = std::string(line.substr(0, sp1));
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  std::string_view rest = eol == std::string_view::npos ? "" : head.substr(eol + 2);
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.Add(std::string(TrimSpace(field.substr(0, colon))),
                    std::string(TrimSpace(field.substr(colon + 1))));
  }
  return req;
}

std::string queryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    size_t eq = pair.find('=');
    // The first match wins even when it holds no value, so the caller can't tell an empty value
    // from a missing key.
    if (QueryUnescape(pair.substr(0, eq)) == key) {
      return eq == std::string_view::npos ? "" : QueryUnescape(pair.substr(eq + 1));
    }
  }
  return "";
}

}  // namespace tovik::clouds
