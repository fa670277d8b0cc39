// How much of a BMP file its image can take, so a reader knows where to stop before decoding.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace tovik::imaging {

// The most bytes of a BMP file that its image can take, from its headers alone (the file's first
// bytes): the headers, colour table and pixel data its size and bit depth need, run-length data
// counted at its largest. Bytes past that are never read by the decoder.
Result<uint64_t> BMPFileBytes(std::string_view data);

}  // namespace tovik::imaging
