// Remote names as the providers take them: valid UTF-8 only.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace tovik::clouds {

// Refuses a folder or file name that is not valid UTF-8, before any request is built.
Result<void> checkNames(std::string_view folder, std::string_view filename);

}  // namespace tovik::clouds
