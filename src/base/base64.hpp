// Standard Base64 with padding. Decoding is strict: no white space, padding where it belongs,
// and unused bits of the last character zero.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik {

std::string Base64Encode(std::string_view bytes);
Result<std::string> Base64Decode(std::string_view text);

}  // namespace tovik
