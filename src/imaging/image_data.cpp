// How many bytes of a file hold compressed pixels, for the decode budget. Chunks, segments and
// comments around them are not counted: padding never buys a larger canvas.
#include <algorithm>

#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

uint64_t PNGImageData(std::string_view d) {
  uint64_t total = 0;
  // Signature, then chunks of length, type, data and CRC.
  for (uint64_t at = 8; Fits(d, at, 8);) {
    const uint64_t length = BE32(d, at);
    const std::string_view type = d.substr(at + 4, 4);
    const uint64_t start = at + 8;
    const uint64_t held = std::min<uint64_t>(length, d.size() - start);
    if (type == "IDAT") total += held;
    if (type == "IEND" || held < length) break;
    at = start + length + 4;
  }
  return total;
}

uint64_t JPEGScanData(std::string_view d) {
  // Segments up to the first start of scan; everything from there on is scans and the tables
  // between them.
  for (uint64_t at = 2; Fits(d, at, 4) && U8(d, at) == 0xff;) {
    const uint32_t marker = U8(d, at + 1);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xda) return d.size() - at;
    if (marker == 0xd9) break;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    at += 2 + BE16(d, at + 2);
  }
  return 0;
}

uint64_t WebPImageData(std::string_view d) {
  uint64_t total = 0;
  // "RIFF", size, "WEBP", then chunks of four-character code, size and data padded to even.
  for (uint64_t at = 12; Fits(d, at, 8);) {
    const std::string_view code = d.substr(at, 4);
    const uint64_t size = LE32(d, at + 4);
    const uint64_t start = at + 8;
    const uint64_t held = std::min<uint64_t>(size, d.size() - start);
    if (code == "VP8 " || code == "VP8L" || code == "ALPH" || code == "ANMF") total += held;
    if (held < size) break;
    at = start + size + (size & 1);
  }
  return total;
}

uint64_t TIFFImageData(std::string_view d) {
  if (!Fits(d, 0, 8)) return 0;
  const bool little = d.starts_with("II");
  auto u16 = [&](uint64_t at) { return little ? LE16(d, at) : BE16(d, at); };
  auto u32 = [&](uint64_t at) { return little ? LE32(d, at) : BE32(d, at); };
  const uint64_t dir = u32(4);
  if (dir < 8 || !Fits(d, dir, 2)) return 0;
  uint64_t total = 0;
  bool strips = false, tiles = false;  // the first of repeated entries counts, as in libtiff
  for (uint64_t i = 0, n = u16(dir); i < n && Fits(d, dir + 2 + i * 12, 12); ++i) {
    const uint64_t entry = dir + 2 + i * 12;
    const uint32_t tag = u16(entry), type = u16(entry + 2);
    const uint64_t count = u32(entry + 4);
    bool& seen = tag == 279 ? strips : tiles;
    if ((tag != 279 && tag != 325) || seen || (type != 3 && type != 4)) continue;
    seen = true;
    // The strip or tile byte counts, in the entry itself when they fit in its four bytes.
    const uint64_t width = type == 3 ? 2 : 4;
    const uint64_t at = count * width <= 4 ? entry + 8 : u32(entry + 8);
    for (uint64_t k = 0; k < count && Fits(d, at + k * width, width); ++k) {
      total += type == 3 ? u16(at + k * width) : u32(at + k * width);
      if (total >= d.size()) return d.size();  // no count can claim more than the file holds
    }
  }
  return total;
}

uint64_t GIFImageData(std::string_view d, uint64_t at) {
  uint64_t total = 0;
  // Sub-blocks of one length byte and that many bytes, up to an empty one.
  while (at < d.size()) {
    const uint64_t length = U8(d, at);
    if (length == 0) break;
    const uint64_t held = std::min<uint64_t>(length, d.size() - at - 1);
    total += held;
    at += 1 + length;
  }
  return total;
}

}  // namespace tovik::imaging::internal
