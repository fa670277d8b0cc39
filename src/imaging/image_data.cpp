// How many bytes of a file hold compressed pixels, for the decode budget. Chunks, segments and
// comments around them are not counted, and where the codes can be walked cheaply, neither are
// codes that make nothing: padding never buys a larger canvas.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <vector>

#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

// Walks zlib streams without keeping what they inflate to. Each Deflate block counts for no more
// than the bytes it makes, so empty stored blocks and blocks that end at once count nothing while
// stored blocks count what they hold; nothing counts past the bytes the decoder takes from the
// stream.
class DeflateCount {
 public:
  DeflateCount() : ok_(inflateInit(&z_) == Z_OK) {}
  ~DeflateCount() {
    if (ok_) inflateEnd(&z_);
  }
  DeflateCount(const DeflateCount&) = delete;
  DeflateCount& operator=(const DeflateCount&) = delete;

  // Starts the next stream, of which the decoder takes `needed` bytes.
  void Reset(uint64_t needed) {
    ended_ = !ok_ || inflateReset(&z_) != Z_OK;
    needed_ = needed;
    made_ = block_in_ = block_out_ = 0;
  }
  // Walks the stream's next bytes, adding to `counted`; false once the stream has ended or
  // failed, the decoder has what it needs, or kBudgetMostData is counted.
  bool Add(std::string_view part, uint64_t& counted) {
    while (!part.empty() && !ended_ && counted < kBudgetMostData) {
      const uInt take = static_cast<uInt>(std::min<size_t>(part.size(), size_t{1} << 30));
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
      z_.avail_in = take;
      while (z_.avail_in > 0 && !ended_ && counted < kBudgetMostData) {
        z_.next_out = sink_.data();
        z_.avail_out = static_cast<uInt>(sink_.size());
        const uInt in = z_.avail_in;
        const int r = inflate(&z_, Z_BLOCK);
        const uint64_t out = sink_.size() - z_.avail_out;
        // Bytes past what the decoder takes make nothing it shows.
        const uint64_t used = std::min(out, needed_ - made_);
        made_ += used;
        block_in_ += in - z_.avail_in;
        block_out_ += used;
        ended_ = r != Z_OK || made_ == needed_;
        // With Z_BLOCK, inflate returns at each block's end, flagged by 128 in data_type.
        if (ended_ || (z_.data_type & 128) != 0) {
          counted += std::min(block_in_, block_out_);
          block_in_ = block_out_ = 0;
        }
      }
      part.remove_prefix(take - z_.avail_in);
    }
    return !ended_ && counted < kBudgetMostData;
  }

 private:
  z_stream z_{};
  const bool ok_;
  bool ended_ = true;  // until Reset
  uint64_t needed_ = 0, made_ = 0, block_in_ = 0, block_out_ = 0;
  std::array<Bytef, 16384> sink_;
};

// a × b, or UINT64_MAX when that does not fit.
uint64_t Times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// Bytes of `rows` rows of `width` pixels of `bits` bits each, a whole number of bytes per row.
uint64_t RowBytes(uint64_t width, uint64_t bits, uint64_t rows, uint64_t per_row = 0) {
  const uint64_t row = Times(width, bits);
  return Times(rows, (row == UINT64_MAX ? row : (row + 7) / 8) + per_row);
}

// The bytes a PNG's image data inflates to, from its header: each row (of each interlaced pass)
// behind its filter byte; 0 for a header the decoder refuses.
uint64_t PNGInflatedSize(std::string_view d) {
  if (!PNGSize(d)) return 0;
  const uint64_t width = BE32(d, 16), height = BE32(d, 20);
  static constexpr uint32_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const uint64_t bits = U8(d, 24) * kChannels[U8(d, 25)];
  if (U8(d, 28) == 0) return RowBytes(width, bits, height, 1);
  // Adam7: each pass takes every dx-th pixel from x0 of every dy-th row from y0.
  static constexpr uint32_t kX0[] = {0, 4, 0, 2, 0, 1, 0}, kDX[] = {8, 8, 4, 4, 2, 2, 1},
                            kY0[] = {0, 0, 4, 0, 2, 0, 1}, kDY[] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const uint64_t w = width > kX0[pass] ? (width - kX0[pass] + kDX[pass] - 1) / kDX[pass] : 0;
    const uint64_t h = height > kY0[pass] ? (height - kY0[pass] + kDY[pass] - 1) / kDY[pass] : 0;
    if (w > 0) total += RowBytes(w, bits, h, 1);
  }
  return total;
}

}  // namespace

uint64_t PNGImageData(std::string_view d) {
  uint64_t counted = 0;
  DeflateCount deflate;
  deflate.Reset(PNGInflatedSize(d));
  // Signature, then chunks of length, type, data and CRC; the IDAT chunks hold one zlib stream.
  for (uint64_t at = 8; Fits(d, at, 8);) {
    const uint64_t length = BE32(d, at);
    const std::string_view type = d.substr(at + 4, 4);
    const uint64_t start = at + 8;
    const uint64_t held = std::min<uint64_t>(length, d.size() - start);
    if (type == "IDAT" && !deflate.Add(d.substr(start, held), counted)) break;
    if (type == "IEND" || held < length) break;
    at = start + length + 4;
  }
  return counted;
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
  // The values of a SHORT or LONG entry, stored in the entry itself when they fit in its four
  // bytes.
  struct Values {
    bool seen = false;  // the first of repeated entries counts, as in libtiff
    uint64_t count = 0, at = 0, width = 0;
  };
  Values compression, width, length, bits, samples, rows_per_strip, planar, tile_width, tile_length,
      strip_offsets, strip_bytes, tile_offsets, tile_bytes;
  const std::pair<uint32_t, Values*> tags[] = {
      {256, &width},         {257, &length},     {258, &bits},           {259, &compression},
      {273, &strip_offsets}, {277, &samples},    {278, &rows_per_strip}, {279, &strip_bytes},
      {284, &planar},        {322, &tile_width}, {323, &tile_length},    {324, &tile_offsets},
      {325, &tile_bytes}};
  for (uint64_t i = 0, n = u16(dir); i < n && Fits(d, dir + 2 + i * 12, 12); ++i) {
    const uint64_t entry = dir + 2 + i * 12;
    const uint32_t tag = u16(entry), type = u16(entry + 2);
    const uint64_t count = u32(entry + 4);
    auto it =
        std::find_if(std::begin(tags), std::end(tags), [&](auto t) { return t.first == tag; });
    if (it == std::end(tags) || it->second->seen || (type != 3 && type != 4)) continue;
    const uint64_t size = type == 3 ? 2 : 4;
    *it->second = {true, count, count * size <= 4 ? entry + 8 : u32(entry + 8), size};
  }
  auto value = [&](const Values& v, uint64_t k) -> std::optional<uint64_t> {
    if (k >= v.count || !Fits(d, v.at + k * v.width, v.width)) return std::nullopt;
    return v.width == 2 ? u16(v.at + k * 2) : u32(v.at + k * 4);
  };
  auto first = [&](const Values& v, uint64_t otherwise) { return value(v, 0).value_or(otherwise); };
  // What the decoder takes from one strip or tile: its rows, of one sample when the planes are
  // stored apart.
  const uint64_t pixel_bits = Times(first(bits, 1), first(planar, 1) == 2 ? 1 : first(samples, 1));
  const uint64_t rows = std::min(first(rows_per_strip, UINT32_MAX), first(length, 0));
  const uint64_t strip_need = RowBytes(first(width, 0), pixel_bits, rows);
  const uint64_t tile_need = RowBytes(first(tile_width, 0), pixel_bits, first(tile_length, 0));
  // Each strip or tile as the part of the file it claims, most strips first: a strip that repeats
  // bytes already counted counts them no more.
  constexpr size_t kMostStrips = size_t{1} << 20;
  struct Span {
    uint64_t at, size, needed;
  };
  std::vector<Span> spans;
  const std::tuple<const Values&, const Values&, uint64_t> kinds[] = {
      {strip_offsets, strip_bytes, strip_need}, {tile_offsets, tile_bytes, tile_need}};
  for (const auto& [offsets, bytes, needed] : kinds) {
    for (uint64_t k = 0; k < offsets.count && spans.size() < kMostStrips; ++k) {
      auto at = value(offsets, k), size = value(bytes, k);
      if (!at || !size) break;
      if (*at < d.size()) spans.push_back({*at, std::min(*size, d.size() - *at), needed});
    }
  }
  std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.at < b.at; });
  // Deflate strips are zlib streams each.
  const uint64_t coding = first(compression, 1);
  const bool deflate = coding == 8 || coding == 32946;
  DeflateCount walk;
  uint64_t counted = 0, end = 0;
  for (const Span& span : spans) {
    if (counted >= kBudgetMostData) break;
    const uint64_t from = std::max(span.at, end), to = span.at + span.size;
    if (from >= to) continue;
    end = to;
    if (!deflate) {
      counted += to - from;
    } else if (from == span.at) {
      walk.Reset(span.needed);
      walk.Add(d.substr(span.at, span.size), counted);
    }
  }
  return counted;
}

uint64_t GIFImageData(std::string_view d, uint64_t at, uint64_t pixels) {
  // The LZW code size comes just before the data sub-blocks.
  if (at == 0 || at > d.size()) return 0;
  const uint32_t code_size = U8(d, at - 1);
  if (code_size >= 12) return 0;  // the decoder refuses it
  // The decoder's own bookkeeping: the code widths grow as giflib grows them, or the codes read
  // here would not be the ones it reads.
  constexpr uint32_t kNone = 0xffff, kMaxCode = 4095;
  const uint32_t clear = 1u << code_size, end_code = clear + 1;
  uint32_t running = end_code + 1, bits = code_size + 1, limit = 1u << bits;
  uint32_t last = kNone, defined_end = end_code + 1;
  // The pixels each table entry stands for.
  std::array<uint32_t, kMaxCode + 1> length;
  auto pixels_of = [&](uint32_t code) { return code < clear ? 1u : length[code]; };
  uint64_t pos = at, block_left = 0, buffer = 0, made = 0, counted_bits = 0;
  uint32_t buffered = 0;
  while (made < pixels && counted_bits < 8 * kBudgetMostData) {
    while (buffered < bits) {
      while (block_left == 0) {
        if (pos >= d.size() || U8(d, pos) == 0) return counted_bits / 8;
        block_left = U8(d, pos++);
      }
      if (pos >= d.size()) return counted_bits / 8;
      buffer |= uint64_t{U8(d, pos++)} << buffered;
      buffered += 8;
      --block_left;
    }
    const uint32_t code = static_cast<uint32_t>(buffer & ((1u << bits) - 1));
    const uint32_t code_bits = bits;
    buffer >>= bits;
    buffered -= bits;
    if (running < kMaxCode + 2 && ++running > limit && bits < 12) {
      limit <<= 1;
      ++bits;
    }
    if (code == end_code) break;
    if (code == clear) {
      running = end_code + 1;
      bits = code_size + 1;
      limit = 1u << bits;
      last = kNone;
      defined_end = end_code + 1;
      continue;
    }
    uint32_t n = 0;
    if (code < clear || (code > end_code && code < defined_end)) {
      n = pixels_of(code);
    } else if (code == running - 2 && last != kNone) {
      n = pixels_of(last) + 1;
    }
    // An unknown code, or a chain longer than the table: the decoder stops there.
    if (n == 0 || n > kMaxCode + 1) break;
    if (last != kNone) {
      length[running - 2] = pixels_of(last) + 1;
      defined_end = std::max(defined_end, running - 1);
    }
    last = code;
    made += n;
    counted_bits += std::min<uint64_t>(code_bits, 8 * uint64_t{n});
  }
  return counted_bits / 8;
}

}  // namespace tovik::imaging::internal
