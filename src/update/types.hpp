// The updater's vocabulary: a release found in the feed, the download's progress and the
// failures callers tell apart.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::update {

inline const Error ErrFeedMalformed = Sentinel("update: feed is malformed");
inline const Error ErrHTTPStatus = Sentinel("update: unexpected HTTP status");
inline const Error ErrNotSemver = Sentinel("update: version isn't semver");
inline const Error ErrSizeMismatch = Sentinel("update: download doesn't match the feed's size");
inline const Error ErrDigestMismatch =
    Sentinel("update: download doesn't match the feed's SHA-512");

struct Release {
  std::string Version;
  std::string URL;     // the installer's absolute address
  std::string SHA512;  // the installer's 64-byte digest
  int64_t Size = 0;    // bytes; 0 or less when unknown
};

struct Progress {
  int64_t percent = 0;  // 0 to 100
  int64_t transferred = 0;
  int64_t total = 0;  // 0 when unknown
  int64_t bytesPerSecond = 0;
};

}  // namespace tovik::update

template <>
struct tovik::json::Fields<tovik::update::Progress> {
  using T = tovik::update::Progress;
  static constexpr auto kList =
      std::make_tuple(json::F("percent", &T::percent), json::F("transferred", &T::transferred),
                      json::F("total", &T::total), json::F("bytesPerSecond", &T::bytesPerSecond));
};
