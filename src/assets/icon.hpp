// Tovik's icon, drawn as src/assets/icon/tovik.svg and made into PNG files by the build.
#pragma once

#include <string_view>

namespace tovik::assets {

// The icon as a 256 x 256 PNG, compiled into the program.
std::string_view Icon();

}  // namespace tovik::assets
