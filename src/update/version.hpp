// Release versions in semantic-versioning form and their precedence.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace tovik::update {

// True when `a` has higher precedence than `b`; an error wrapping ErrNotSemver when either
// can't be read. Build metadata ("+...") is ignored, a leading "v" accepted, and numbers of any
// length compare by value.
Result<bool> Newer(std::string_view a, std::string_view b);

}  // namespace tovik::update
