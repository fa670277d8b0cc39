// Values fixed when the program is built.
#pragma once

#include <string_view>

#include "app/config.hpp"

namespace tovik::app {

inline constexpr std::string_view kBuiltVersion = TOVIK_VERSION;
inline constexpr std::string_view kBuiltChannel = TOVIK_CHANNEL;
inline constexpr std::string_view kBuiltDevTools = TOVIK_DEVTOOLS;
// The update feed's base address; empty in a build without an updater.
inline constexpr std::string_view kBuiltUpdateFeed = TOVIK_UPDATE_FEED;

// Only the exact text "store" makes a store build; anything else is direct.
inline domain::DistributionChannel ChannelFromBuild(std::string_view text) {
  return text == "store" ? "store" : "direct";
}
// Only the exact text "true" turns the developer tools on.
constexpr bool DevToolsFromBuild(std::string_view text) { return text == "true"; }

}  // namespace tovik::app
