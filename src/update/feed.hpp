// The release feed "latest.yml": the few lines of YAML that name the version and the installer.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "update/types.hpp"

namespace tovik::update {

// Lines longer than this make the feed malformed.
inline constexpr size_t kMaxFeedLine = 65536;

// The release with `URL` as the feed writes it, or an error wrapping ErrFeedMalformed.
Result<Release> ParseFeed(std::string_view bytes);

}  // namespace tovik::update
