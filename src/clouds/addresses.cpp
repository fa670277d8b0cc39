#include "clouds/addresses.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "base/unicode.hpp"

namespace tovik::clouds {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* s) const { curl_free(s); }
};

Result<std::string> Part(CURLU* u, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, flags) != CURLUE_OK) return Fail(Error("bad address"));
  std::unique_ptr<char, TextDeleter> text(raw);
  return std::string(text.get());
}

}  // namespace

Result<std::string> originOf(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return Fail(Error("clouds: out of memory"));
  std::string text(url);
  // No guessing of a scheme: an address without one is no address here.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return Fail(Error("clouds: not a valid address"));
  }
  auto scheme = Part(u.get(), CURLUPART_SCHEME, 0);
  auto host = Part(u.get(), CURLUPART_HOST, 0);
  auto port = Part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return Fail(Error("clouds: not a valid address"));
  return fmt::format("{}://{}:{}", ToLower(*scheme), ToLower(*host), *port);
}

bool isLoopbackHost(std::string_view host) {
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

Result<void> checkServerAddress(std::string_view url, std::string_view configured) {
  auto origin = originOf(url);
  if (!origin) return Fail(origin.error());
  if (origin->starts_with("https://")) return {};
  auto base = originOf(configured);
  auto hostOf = [](const std::string& o) {
    auto start = o.find("://") + 3;
    return o.substr(start, o.rfind(':') - start);
  };
  if (origin->starts_with("http://") && base && isLoopbackHost(hostOf(*base)) &&
      isLoopbackHost(hostOf(*origin))) {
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
  for (unsigned char c : segment) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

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
