// The application's token store: "clouds.bin" in the data folder, sealed for the current user.
#pragma once

#include <string>

#include "base/log.hpp"
#include "clouds/token_store.hpp"

namespace tovik::clouds {

// Sealing binds the file to this use: the same key sealing anything else can't open it.
inline constexpr std::string_view kTokenEntropy = "tovik-clouds-v2";

OpenedTokens openCloudTokens(const std::string& data_dir, const Logger& log = Logger());

}  // namespace tovik::clouds
