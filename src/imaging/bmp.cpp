// BMP files: the file header with its pixel offset, the core, info and V2 to V5 headers;
// 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, bit fields, RLE8 and RLE4.
#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "imaging/bmp_bytes.hpp"
#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr uint64_t kFileHeader = 14;

struct Header {
  uint64_t info_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // rows, always positive
  bool top_down = false;
  uint32_t bits = 0;
  uint32_t compression = kRGB;
  uint64_t colors_used = 0;
};

Result<Header> ReadHeader(std::string_view d) {
  if (!d.starts_with("BM")) return Fail(Error("bmp: not a BMP file"));
  if (!Fits(d, kFileHeader, 4)) return Fail(Error("bmp: truncated header"));
  Header h;
  h.info_size = LE32(d, kFileHeader);
  const uint64_t s = h.info_size;
  if (s != 12 && s != 40 && s != 52 && s != 56 && s != 108 && s != 124) {
    return Fail(Errorf("bmp: unsupported header size {}", s));
  }
  if (!Fits(d, kFileHeader, s)) return Fail(Error("bmp: truncated header"));
  const uint64_t at = kFileHeader;
  if (s == 12) {
    h.width = LE16(d, at + 4);
    h.height = LE16(d, at + 6);
    h.bits = LE16(d, at + 10);
  } else {
    h.width = static_cast<int32_t>(LE32(d, at + 4));
    h.height = static_cast<int32_t>(LE32(d, at + 8));
    h.bits = LE16(d, at + 14);
    h.compression = LE32(d, at + 16);
    h.colors_used = LE32(d, at + 32);
  }
  if (h.height < 0) {
    h.top_down = true;
    h.height = -h.height;
  }
  if (h.width <= 0 || h.height == 0)
    return Fail(Errorf("bmp: invalid size {}x{}", h.width, h.height));
  const uint32_t b = h.bits;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) {
    return Fail(Errorf("bmp: unsupported {} bits per pixel", b));
  }
  const uint32_t c = h.compression;
  const bool ok = c == kRGB || (c == kRLE8 && b == 8) || (c == kRLE4 && b == 4) ||
                  ((c == kBitFields || c == kAlphaBitFields) && (b == 16 || b == 32));
  if (!ok) return Fail(Errorf("bmp: unsupported compression {} with {} bits per pixel", c, b));
  if (h.top_down && (c == kRLE8 || c == kRLE4)) {
    return Fail(Error("bmp: run-length data stored top-down"));
  }
  return h;
}

// One colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::bit_width(m >> shift);
  }
  uint8_t Get(uint32_t px) const {
    if (bits == 0) return 0;
    uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// Sets every alpha to 255 when none of them was set: such files carry no alpha at all.
void OpaqueWhenAllZero(Image& image) {
  for (size_t i = 3; i < image.pix.size(); i += 4) {
    if (image.pix[i] != 0) return;
  }
  for (size_t i = 3; i < image.pix.size(); i += 4) image.pix[i] = 255;
}

// Walks run-length data from the bottom row up, calling put(x, y, index) for every pixel a run
// sets inside the image. Deltas and early ends of line skip pixels; data that ends without the
// end-of-bitmap code ends the image there. Gives how much of the data counts for the budget: each
// code for no more than the pixels it sets inside the image (a byte each), so deltas, ends of line
// and runs beyond the right edge count nothing.
template <class Put>
uint64_t WalkRLE(std::string_view d, uint64_t pos, bool four, int64_t width, int64_t height,
                 Put&& put) {
  int64_t x = 0, y = height - 1;
  uint64_t set = 0;  // by the current code
  auto run = [&](uint32_t index) {
    if (x < width) {
      put(x, y, index);
      ++set;
    }
    ++x;
  };
  uint64_t counted = 0;
  while (Fits(d, pos, 2) && y >= 0) {
    uint32_t count = U8(d, pos), value = U8(d, pos + 1);
    pos += 2;
    set = 0;
    if (count > 0) {
      for (uint32_t i = 0; i < count && x < width; ++i) {
        run(four ? (i % 2 == 0 ? value >> 4 : value & 0xf) : value);
      }
      counted += std::min<uint64_t>(2, set);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      --y;
    } else if (value == 1) {  // end of bitmap
      return counted;
    } else if (value == 2) {  // delta
      if (!Fits(d, pos, 2)) break;
      x += U8(d, pos);
      y -= U8(d, pos + 1);
      pos += 2;
    } else {  // a literal run, padded to an even number of bytes
      uint64_t bytes = four ? (value + 1) / 2 : value;
      if (!Fits(d, pos, bytes)) break;
      for (uint32_t i = 0; i < value; ++i) {
        uint32_t byte = U8(d, pos + (four ? i / 2 : i));
        run(four ? (i % 2 == 0 ? byte >> 4 : byte & 0xf) : byte);
      }
      pos += bytes + (bytes & 1);
      counted += std::min<uint64_t>(2 + bytes + (bytes & 1), set);
    }
  }
  return counted;
}

}  // namespace

Result<Dimensions> BMPSize(std::string_view d) {
  auto h = ReadHeader(d);
  if (!h) return Fail(h.error());
  return Dimensions{h->width, h->height};
}

Result<Image> DecodeBMP(std::string_view d) {
  auto header = ReadHeader(d);
  if (!header) return Fail(header.error());
  const Header& h = *header;
  const uint64_t info_end = kFileHeader + h.info_size;

  // Masks: inside the V2+ headers, or right after a plain info header.
  std::array<uint32_t, 4> masks = {0x7c00, 0x03e0, 0x001f, 0};  // 16 bits: 5-5-5
  if (h.bits == 32) masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
  uint64_t after_masks = info_end;
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    uint64_t at = kFileHeader + 40;
    int n = h.compression == kAlphaBitFields ? 4 : 3;
    if (h.info_size >= 56) n = 4;
    if (h.info_size == 40) after_masks = info_end + 4 * static_cast<uint64_t>(n);
    if (!Fits(d, at, 4 * static_cast<uint64_t>(n))) return Fail(Error("bmp: truncated header"));
    masks = {LE32(d, at), LE32(d, at + 4), LE32(d, at + 8), n == 4 ? LE32(d, at + 12) : 0};
  }

  std::vector<uint32_t> palette;  // 0xAARRGGBB
  if (h.bits <= 8) {
    const uint64_t entry = h.info_size == 12 ? 3 : 4;
    const uint64_t max = uint64_t{1} << h.bits;
    const uint64_t count = h.colors_used > 0 && h.colors_used < max ? h.colors_used : max;
    if (!Fits(d, after_masks, count * entry)) return Fail(Error("bmp: truncated color table"));
    palette.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = after_masks + i * entry;
      palette[i] = 0xff000000 | U8(d, at + 2) << 16 | U8(d, at + 1) << 8 | U8(d, at);
    }
    after_masks += count * entry;
  }

  // The file header's offset, unless it points into the headers (some writers leave it 0).
  uint64_t pixels = LE32(d, 10);
  if (pixels < after_masks) pixels = after_masks;
  if (pixels > d.size()) return Fail(Error("bmp: pixel data truncated"));

  if (h.compression == kRLE8 || h.compression == kRLE4) {
    const bool four = h.compression == kRLE4;
    // Only the codes that set pixels can fill the canvas. Pixels that deltas and early ends of
    // line skip, and those after a stream that ends early, stay transparent.
    const uint64_t counted =
        WalkRLE(d, pixels, four, h.width, h.height, [](int64_t, int64_t, uint32_t) {});
    auto made = Budget(counted).NewImage(h.width, h.height, 4, 0, PixelBuffer::kZeroed);
    if (!made) return Fail(made.error());
    Image& image = *made;
    // Palette colours are opaque: nothing to premultiply.
    WalkRLE(d, pixels, four, h.width, h.height, [&](int64_t x, int64_t y, uint32_t index) {
      uint32_t c = index < palette.size() ? palette[index] : 0xff000000;
      uint8_t* p = image.Row(static_cast<int>(y)) + x * 4;
      p[0] = (c >> 16) & 0xff, p[1] = (c >> 8) & 0xff, p[2] = c & 0xff, p[3] = c >> 24;
    });
    return made;
  }

  const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
  if (!Fits(d, pixels, stride * static_cast<uint64_t>(h.height))) {
    return Fail(Error("bmp: pixel data truncated"));
  }
  auto made = Budget(stride * static_cast<uint64_t>(h.height)).NewImage(h.width, h.height);
  if (!made) return Fail(made.error());
  Image& image = *made;

  const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
  for (int64_t row = 0; row < h.height; ++row) {
    const uint64_t src = pixels + stride * static_cast<uint64_t>(row);
    uint8_t* out = image.Row(static_cast<int>(h.top_down ? row : h.height - 1 - row));
    for (int64_t x = 0; x < h.width; ++x, out += 4) {
      if (h.bits <= 8) {
        const uint64_t bit = static_cast<uint64_t>(x) * h.bits;
        const uint32_t byte = U8(d, src + bit / 8);
        const uint32_t index = (byte >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        const uint32_t c = index < palette.size() ? palette[index] : 0xff000000;
        out[0] = (c >> 16) & 0xff, out[1] = (c >> 8) & 0xff, out[2] = c & 0xff, out[3] = 255;
        continue;
      }
      if (h.bits == 24) {
        const uint64_t at = src + static_cast<uint64_t>(x) * 3;
        out[0] = static_cast<uint8_t>(U8(d, at + 2));
        out[1] = static_cast<uint8_t>(U8(d, at + 1));
        out[2] = static_cast<uint8_t>(U8(d, at));
        out[3] = 255;
        continue;
      }
      const uint32_t px = h.bits == 16 ? LE16(d, src + static_cast<uint64_t>(x) * 2)
                                       : LE32(d, src + static_cast<uint64_t>(x) * 4);
      out[0] = r.Get(px), out[1] = g.Get(px), out[2] = b.Get(px);
      out[3] = a.bits > 0 ? a.Get(px) : 255;
    }
  }
  if (a.bits > 0) {
    OpaqueWhenAllZero(image);
    Premultiply(image.pix.data(), image.pix.size() / 4);
  }
  return made;
}

}  // namespace tovik::imaging::internal

namespace tovik::imaging {

Result<uint64_t> BMPFileBytes(std::string_view d) {
  using namespace internal;
  auto h = ReadHeader(d);
  if (!h) return Fail(h.error());
  // Headers, masks and the largest colour table, or the file header's offset when it lies beyond.
  const uint64_t headers = kFileHeader + h->info_size + 16 + 256 * 4;
  const uint64_t offset = std::max<uint64_t>(LE32(d, 10), headers);
  const uint64_t width = static_cast<uint64_t>(h->width), height = static_cast<uint64_t>(h->height);
  if (h->compression == kRLE8 || h->compression == kRLE4) {
    // At worst two bytes per pixel, an end of line per row and the end of the bitmap.
    return offset + 2 * width * height + 2 * height + 2;
  }
  return offset + (width * h->bits + 31) / 32 * 4 * height;
}

}  // namespace tovik::imaging
