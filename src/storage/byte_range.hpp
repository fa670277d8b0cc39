// The one byte range of a "Range" header that the storage URLs serve.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace tovik::storage {

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// One "bytes=" range of a file of `size` bytes. Nothing when the header asks for several
// ranges (the whole file is sent then); an error when it can't be satisfied.
Result<std::optional<ByteRange>> parseRange(std::string_view header, uint64_t size);

}  // namespace tovik::storage
