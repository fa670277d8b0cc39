// UTF-8 decoding as web engines do it, which the earlier version's settings store relied on.
#pragma once

#include <string>
#include <string_view>

namespace tovik::migrate {

// `bytes` decoded by the WHATWG Encoding Standard's UTF-8 decoder and encoded back: each maximal
// invalid subpart becomes one U+FFFD, and so does a sequence cut short by the end. This differs
// from replacing byte by byte (E2 82 41 gives one U+FFFD and "A", not two).
std::string ReplaceInvalidUTF8(std::string_view bytes);

}  // namespace tovik::migrate
