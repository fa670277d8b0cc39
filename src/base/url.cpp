/*
 * Splits, resolves, decodes and normalizes addresses. ParseURL works from the left, checking
 * escapes as it goes, and returns owned strings. ResolveReference splits both texts into views
 * with SplitReference, picks each part from one or the other, and joins them again without
 * validating. OriginOf leaves the parsing to libcurl's URL API, so it can refuse a text that
 * ParseURL accepts, such as one without a scheme. Failures come back as Result errors;
 * ResolveReference and IsLoopbackHost have none to report.
 */
#include "base/url.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>

#include "base/unicode.hpp"

namespace tovik {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

Result<void> CheckEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // An escape needs two more characters, so "100%" and a final "%2" fail here before anything
    // past the end is read.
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
  // Looks for a scheme: letters, then also digits, '+', '-' and '.', up to a colon. Any other
  // character, or a digit or sign in first place, ends the search with no scheme, so "1http:x"
  // goes whole into `rest`.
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
    // The last '@' counts, so an earlier one is dropped with the user information.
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
      // "Example.com:8080" is cut at 11; with no colon rfind gives npos and the whole authority is
      // kept.
      url.hostname = std::string(authority.substr(0, authority.rfind(':')));
    }
  }
  // The fragment is not checked, but it stays in `url.rest`.
  if (auto r = CheckEscapes(rest.substr(0, rest.find('#'))); !r) return Fail(r.error());
  url.rest = std::string(rest);
  return url;
}

namespace {

// The five parts of a reference; an absent part differs from an empty one.
struct Reference {
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

// Cuts the fragment first, since it may hold '?', then the query, since it may hold ':' and '/'.
// The views point into the text behind `s`, which must outlive the result.
Reference SplitReference(std::string_view s) {
  Reference r;
  if (auto hash = s.find('#'); hash != std::string_view::npos) {
    r.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  if (auto q = s.find('?'); q != std::string_view::npos) {
    r.query = s.substr(q + 1);
    s = s.substr(0, q);
  }
  auto colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(s[0]))) {
    bool scheme = true;
    for (char c : s.substr(0, colon)) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
        scheme = false;
        break;
      }
    }
    if (scheme) {
      r.scheme = s.substr(0, colon);
      s = s.substr(colon + 1);
    }
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    auto slash = s.find('/');
    r.authority = s.substr(0, slash);
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  r.path = s;
  return r;
}

// Moves one segment at a time from `in` to `out`. For "/b/c/../g", `out` grows to "/b/c", "/.."
// cuts it back to "/b", and "/g" gives "/b/g".
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Drops "/." and leaves the second slash to begin the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      auto last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from 1 keeps a leading slash with its segment and makes sure at least one
      // character is consumed.
      auto next = in.find('/', 1);
      out.append(in.substr(0, next));
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

}  // namespace

std::string ResolveReference(std::string_view base_text, std::string_view ref_text) {
  Reference base = SplitReference(base_text), ref = SplitReference(ref_text);
  Reference t;
  std::string path;
  if (ref.scheme) {
    t = ref;
    path = RemoveDotSegments(ref.path);
  } else {
    t.scheme = base.scheme;
    if (ref.authority) {
      t.authority = ref.authority;
      path = RemoveDotSegments(ref.path);
      t.query = ref.query;
    } else {
      t.authority = base.authority;
      if (ref.path.empty()) {
        path = base.path;
        // An empty reference keeps the base's query; "?" alone has a present but empty one, which
        // replaces it.
        t.query = ref.query ? ref.query : base.query;
      } else {
        if (ref.path.starts_with('/')) {
          path = RemoveDotSegments(ref.path);
        } else {
          std::string merged;
          if (base.authority && base.path.empty()) {
            merged = "/";
          } else {
            // Keeps the base path up to its last slash: "/b/c/d;p" with "g" gives "/b/c/g".
            auto slash = base.path.rfind('/');
            if (slash != std::string_view::npos) merged = base.path.substr(0, slash + 1);
          }
          merged += ref.path;
          path = RemoveDotSegments(merged);
        }
        t.query = ref.query;
      }
    }
  }
  // The base's fragment is never carried over.
  t.fragment = ref.fragment;

  std::string out;
  if (t.scheme) out += std::string(*t.scheme) + ":";
  if (t.authority) out += "//" + std::string(*t.authority);
  out += path;
  if (t.query) out += "?" + std::string(*t.query);
  if (t.fragment) out += "#" + std::string(*t.fragment);
  return out;
}

Result<std::string> PercentDecode(std::string_view text) {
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
    // -1 stands both for a character that is not hex and for the end of the text.
    int hi = percent + 1 < text.size() ? hex(text[percent + 1]) : -1;
    int lo = percent + 2 < text.size() ? hex(text[percent + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return Fail(Errorf("invalid URL escape {}", Quote(text.substr(percent, 3))));
    }
    // %2F gives 2 * 16 + 15 = 47, which is '/'.
    out += static_cast<char>(hi * 16 + lo);
    text.remove_prefix(percent + 3);
  }
  return out;
}

namespace {

struct CurlURLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* s) const { curl_free(s); }
};

Result<std::string> CurlPart(CURLU* u, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, flags) != CURLUE_OK) return Fail(Error("bad address"));
  // libcurl allocated the text, so curl_free must release it; the caller gets a copy.
  std::unique_ptr<char, CurlTextDeleter> text(raw);
  return std::string(text.get());
}

}  // namespace

Result<std::string> OriginOf(std::string_view url) {
  std::unique_ptr<CURLU, CurlURLDeleter> u(curl_url());
  if (!u) return Fail(Error("out of memory"));
  std::string text(url);
  // No guessing of a scheme: an address without one is no address here.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return Fail(Error("not a valid address"));
  }
  auto scheme = CurlPart(u.get(), CURLUPART_SCHEME, 0);
  auto host = CurlPart(u.get(), CURLUPART_HOST, 0);
  // The flag fills in the scheme's default port, so an https address gives the same origin with
  // ":443" and without it.
  auto port = CurlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return Fail(Error("not a valid address"));
  return fmt::format("{}://{}:{}", ToLower(*scheme), ToLower(*host), *port);
}

// Works on the text alone, without a name lookup. After "127." only digits and dots may follow,
// with three dots in all, so "127.1" and "127.example" are refused.
bool IsLoopbackHost(std::string_view host) {
  if (EqualFold(host, "localhost") || host == "[::1]" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace tovik
