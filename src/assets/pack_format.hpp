// The packed form of the pages: "TVKPACK1", then for each file a little-endian u32 path length,
// the path, a little-endian u64 size and the bytes.
#pragma once

#include <string_view>

namespace tovik::assets {
inline constexpr std::string_view kPackMagic = "TVKPACK1";
}  // namespace tovik::assets
