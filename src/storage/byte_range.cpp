/*
 * Splits the header's text at its first dash, reads the sides as decimal numbers and turns them
 * into an offset and a length cut to the file's size.
 */
#include "storage/byte_range.hpp"

#include <algorithm>

#include "base/unicode.hpp"

namespace tovik::storage {

Result<std::optional<ByteRange>> parseRange(std::string_view header, uint64_t size) {
  const Error bad("invalid range");
  if (!header.starts_with("bytes=")) return Fail(bad);
  std::string_view ranges = TrimSpace(header.substr(6));
  if (ranges.find(',') != std::string_view::npos) return std::optional<ByteRange>();
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return Fail(bad);
  auto number = [](std::string_view s, uint64_t& out) {
    s = TrimSpace(s);
    // Nineteen digits stay below 2^64, so the sum can't overflow.
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  uint64_t first = 0, last = 0;
  std::string_view a = TrimSpace(ranges.substr(0, dash)), b = TrimSpace(ranges.substr(dash + 1));
  if (a.empty()) {
    // The last b bytes.
    if (!number(b, last) || last == 0 || size == 0) return Fail(bad);
    // "bytes=-500" of 200 bytes gives offset 0, length 200.
    last = std::min(last, size);
    return std::optional<ByteRange>(ByteRange{size - last, last});
  }
  // An empty file fails here for any start, so size - 1 below can't wrap.
  if (!number(a, first) || first >= size) return Fail(bad);
  if (b.empty()) return std::optional<ByteRange>(ByteRange{first, size - first});
  if (!number(b, last) || last < first) return Fail(bad);
  // "bytes=100-999" of 500 bytes ends at 499: offset 100, length 400.
  last = std::min(last, size - 1);
  return std::optional<ByteRange>(ByteRange{first, last - first + 1});
}

}  // namespace tovik::storage
