// A "Range" header against a file of any size: the first 8 bytes are the size (little-endian),
// the rest the header. A range that is served lies inside the file and is not empty.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/byte_range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t file_size = 0;
  for (int i = 7; i >= 0; --i) file_size = file_size << 8 | data[i];
  std::string_view header(reinterpret_cast<const char*>(data) + 8, size - 8);
  auto range = tovik::storage::parseRange(header, file_size);
  if (!range || !*range) return 0;
  const auto [offset, length] = **range;
  if (length == 0 || offset >= file_size || length > file_size - offset) std::abort();
  return 0;
}
