// The update feed as a server may send it: either it is malformed, or it names a release whose
// digest is a SHA-512, whose version reads as one, and whose installer address resolves beside
// the feed to a name that stays inside the download folder.
#include <cstdlib>
#include <string_view>

#include "base/url.hpp"
#include "update/client.hpp"
#include "update/feed.hpp"
#include "update/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik::update;
  auto release = ParseFeed(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!release) {
    if (!Is(release.error(), ErrFeedMalformed)) std::abort();
    return 0;
  }
  if (release->Version.empty() || release->URL.empty() || release->SHA512.size() != 64) {
    std::abort();
  }
  if (auto newer = Newer(release->Version, "2.0.1"); !newer) {
    if (!Is(newer.error(), ErrNotSemver)) std::abort();
  } else if (*Newer(release->Version, release->Version)) {
    std::abort();
  }
  if (!tovik::ParseURL(release->URL)) return 0;
  std::string url =
      tovik::ResolveReference("https://downloads.example/releases/x64/", release->URL);
  std::string name = InstallerName(url);
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    std::abort();
  }
  return 0;
}
