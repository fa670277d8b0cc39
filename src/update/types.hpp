// The updater's vocabulary: a release found in the feed and the download's progress.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.hpp"

namespace tovik::update {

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
