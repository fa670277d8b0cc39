// The file lists of drops and pastes: every path given back is an absolute local path, and a
// URI naming another host never gives one.
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.hpp"
#include "platform/file_uri.hpp"

namespace {

// The host of a "file://" URI as written, or nothing without one.
std::optional<std::string> Host(std::string_view uri) {
  constexpr std::string_view kPrefix = "file://";
  if (uri.size() < kPrefix.size()) return std::nullopt;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kPrefix[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(kPrefix.size());
  return std::string(rest.substr(0, rest.find('/')));
}

bool Local(const std::string& host) {
  if (host.empty()) return true;
  std::string lower;
  for (char c : host) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "localhost";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik::platform;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view target : {"text/uri-list", "x-special/gnome-copied-files"}) {
    for (const std::string& path : ParseFileList(target, text)) {
      if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        std::abort();
      }
    }
  }
  // The whole input as one URI, as a drop's selection hands each over.
  std::string uri(text.substr(0, text.find('\0')));
  auto path = LocalFilePath(uri);
  auto host = Host(uri);
  // Escapes in the host are decoded first ("%6Cocalhost" is localhost): judged as written only
  // without them.
  if (path && host && host->find('%') == std::string::npos && !Local(*host)) std::abort();
  return 0;
}
