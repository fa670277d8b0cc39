// Header readers for Size: each reads only the bytes that hold the image's dimensions, checks
// every length against what remains, and does its arithmetic in 64 bits.
#include <algorithm>

#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

// The size of one read beyond the file's first bytes: segments and directory entries that lie
// close together take one read.
constexpr uint64_t kReadChunk = 4096;

}  // namespace

// Serves n bytes from the head, else from the current window, else by a fresh read into the
// window. A view into the window holds only until the next read replaces it, so callers must take
// their values out first.
std::optional<std::string_view> Bytes::At(uint64_t at, uint64_t n) {
  if (Fits(head_, at, n)) return head_.substr(at, n);
  // Data in memory ends with the head. After a failed read nothing more is read, so the first
  // error stays.
  if (read_ == nullptr || error_) return std::nullopt;
  // `at` is compared first because the unsigned at - window_at_ would wrap for an earlier offset.
  if (at >= window_at_ && Fits(window_, at - window_at_, n)) {
    return std::string_view(window_).substr(at - window_at_, n);
  }
  const uint64_t want = std::max(n, kReadChunk);
  // The budget is charged by what is asked, not by what arrives. Comparing with the remainder
  // avoids a sum that could overflow.
  if (want > budget_ - spent_) return std::nullopt;
  spent_ += want;
  window_.resize(want);
  window_at_ = at;
  auto got = (*read_)(at, std::span<char>(window_.data(), window_.size()));
  if (!got) {
    error_ = got.error();
    window_.clear();
    return std::nullopt;
  }
  // A short read is cut to its real length. The end of the file thus gives nullopt without setting
  // error_, and the caller reports truncation.
  window_.resize(std::min<size_t>(*got, want));
  if (window_.size() < n) return std::nullopt;
  return std::string_view(window_).substr(0, n);
}

int Bytes::Byte(uint64_t at) {
  auto b = At(at, 1);
  return b ? static_cast<int>(U8(*b, 0)) : -1;
}

Result<Dimensions> PNGSize(std::string_view d) {
  if (!d.starts_with("\x89PNG\r\n\x1a\n")) return Fail(Error("png: not a PNG file"));
  // 8 signature bytes, then 25 for IHDR: length 4, type 4, data 13, CRC 4. The fixed offsets
  // below, up to 28, lie within them.
  if (!Fits(d, 8, 25)) return Fail(Error("png: truncated header"));
  if (BE32(d, 8) != 13 || d.substr(12, 4) != "IHDR") return Fail(Error("png: missing IHDR"));
  uint32_t width = BE32(d, 16), height = BE32(d, 20);
  uint32_t depth = U8(d, 24), color = U8(d, 25);
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) {
    return Fail(Errorf("png: invalid size {}x{}", width, height));
  }
  // A color type not listed below leaves this false and is refused with the same message.
  bool depth_ok = false;
  switch (color) {
    case 0:
      depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 3:
      depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 2:
    case 4:
    case 6:
      depth_ok = depth == 8 || depth == 16;
      break;
  }
  if (!depth_ok) return Fail(Errorf("png: invalid bit depth {} for color type {}", depth, color));
  if (U8(d, 26) != 0 || U8(d, 27) != 0 || U8(d, 28) > 1) {
    return Fail(Error("png: invalid compression, filter or interlace method"));
  }
  return Dimensions{width, height};
}

Result<Dimensions> JPEGSize(Bytes& d) {
  if (d.Byte(0) != 0xFF || d.Byte(1) != 0xD8) return Fail(Error("jpeg: missing SOI marker"));
  uint64_t pos = 2;
  for (;;) {
    // Anything between segments is skipped up to the next marker, as libjpeg does.
    int c = d.Byte(pos);
    // Byte gives -1 past the end, which stops both loops. The first passes over stray bytes, the
    // second over a run of 0xFF fill, leaving pos on the marker code.
    for (; c >= 0 && c != 0xFF; c = d.Byte(++pos)) {
    }
    for (; c == 0xFF; c = d.Byte(++pos)) {
    }
    if (c < 0) return Fail(Error("jpeg: truncated header"));
    const uint32_t marker = static_cast<uint32_t>(c);
    ++pos;
    // 0xFF 0x00 is no marker: the decoder skips it like any stray byte.
    if (marker == 0x00) continue;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) {
      return Fail(Error("jpeg: no frame header before the image data"));
    }
    auto field = d.At(pos, 2);
    if (!field) return Fail(Error("jpeg: truncated header"));
    uint64_t length = BE16(*field, 0);
    // 0xC4, 0xC8 and 0xCC lie in the range of the frame markers but stand for Huffman tables, a
    // reserved code and arithmetic conditioning.
    bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!sof) {
      // The decoder reads a length below 2 as an empty segment, which still has its two length
      // bytes; a table segment that short it refuses anyway.
      pos += std::max<uint64_t>(length, 2);
      continue;
    }
    // Baseline, extended and progressive frames, Huffman or arithmetic coded.
    if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2 && marker != 0xC9 && marker != 0xCA) {
      return Fail(Errorf("jpeg: unsupported coding process (marker 0x{:02X})", marker));
    }
    // Length 2, precision 1, height 2, width 2, component count 1: 8 bytes, with the height before
    // the width.
    auto frame = length >= 8 ? d.At(pos, 8) : std::nullopt;
    if (!frame) return Fail(Error("jpeg: truncated frame header"));
    uint32_t precision = U8(*frame, 2), height = BE16(*frame, 3), width = BE16(*frame, 5);
    uint32_t components = U8(*frame, 7);
    if (precision != 8) return Fail(Errorf("jpeg: unsupported precision {}", precision));
    if (components != 1 && components != 3 && components != 4) {
      return Fail(Errorf("jpeg: unsupported number of components {}", components));
    }
    if (width == 0 || height == 0) return Fail(Errorf("jpeg: invalid size {}x{}", width, height));
    return Dimensions{width, height};
  }
}

Result<Dimensions> GIFSize(std::string_view d) {
  if (!d.starts_with("GIF87a") && !d.starts_with("GIF89a")) {
    return Fail(Error("gif: not a GIF file"));
  }
  if (d.size() < 13) return Fail(Error("gif: truncated header"));
  return Dimensions{LE16(d, 6), LE16(d, 8)};
}

Result<Dimensions> TIFFSize(Bytes& d) {
  auto header = d.At(0, 8);
  if (!header) return Fail(Error("tiff: truncated header"));
  const bool little = header->starts_with("II");
  auto u16 = [&](std::string_view v, uint64_t at) { return little ? LE16(v, at) : BE16(v, at); };
  auto u32 = [&](std::string_view v, uint64_t at) { return little ? LE32(v, at) : BE32(v, at); };
  const uint64_t dir = u32(*header, 4);
  auto count_field = dir >= 8 ? d.At(dir, 2) : std::nullopt;
  if (!count_field) return Fail(Error("tiff: first directory out of range"));
  const uint64_t count = u16(*count_field, 0);
  int64_t width = -1, height = -1;
  for (uint64_t i = 0; i < count; ++i) {
    auto entry = d.At(dir + 2 + i * 12, 12);
    // A directory cut short is no error yet, since both sides may have been read already.
    if (!entry) break;
    uint32_t tag = u16(*entry, 0), type = u16(*entry, 2), n = u32(*entry, 4);
    if (tag != 256 && tag != 257) continue;
    int64_t value;
    if (type == 3 && n >= 1) {
      // A 16-bit value fills the first two of the four value bytes. Read as 32 bits, the
      // big-endian bytes 00 C8 00 00 would give 13,107,200 instead of 200.
      value = u16(*entry, 8);
    } else if (type == 4 && n >= 1) {
      value = u32(*entry, 8);
    } else {
      return Fail(Errorf("tiff: bad field type {} for tag {}", type, tag));
    }
    // The first of repeated entries counts, as in libtiff.
    int64_t& field = tag == 256 ? width : height;
    // -1 marks a side as unset, so a first value of 0 is kept and then refused below.
    if (field < 0) field = value;
  }
  if (width <= 0 || height <= 0) return Fail(Error("tiff: missing image width or length"));
  return Dimensions{width, height};
}

Result<Dimensions> WebPSize(std::string_view d) {
  if (!Fits(d, 0, 20) || !d.starts_with("RIFF") || d.substr(8, 4) != "WEBP") {
    return Fail(Error("webp: truncated header"));
  }
  std::string_view chunk = d.substr(12, 4);
  uint64_t at = 20;  // the first chunk's payload
  if (chunk == "VP8X") {
    if (!Fits(d, at, 10)) return Fail(Error("webp: truncated header"));
    // Canvas width and height minus one, 24 bits each, after the flags and 3 reserved bytes.
    uint64_t width = 1 + (LE16(d, at + 4) | U8(d, at + 6) << 16);
    // The bytes 37 04 00 give 0x0437 = 1079, so the height is 1080.
    uint64_t height = 1 + (LE16(d, at + 7) | U8(d, at + 9) << 16);
    return Dimensions{static_cast<int64_t>(width), static_cast<int64_t>(height)};
  }
  if (chunk == "VP8L") {
    if (!Fits(d, at, 5)) return Fail(Error("webp: truncated header"));
    if (U8(d, at) != 0x2F) return Fail(Error("webp: bad lossless signature"));
    uint32_t bits = LE32(d, at + 1);
    // 14 bits of width minus one, then 14 of height minus one: 114,717 is 29 + (7 << 14), thus
    // 30x8. The sides run from 1 to 16,384, so zero needs no check.
    return Dimensions{1 + (bits & 0x3fff), 1 + ((bits >> 14) & 0x3fff)};
  }
  if (chunk == "VP8 ") {
    if (!Fits(d, at, 10)) return Fail(Error("webp: truncated header"));
    // Bit 0 is clear in a key frame, the only kind that carries the start code and the size.
    if ((U8(d, at) & 1) != 0 || d.substr(at + 3, 3) != "\x9D\x01\x2A") {
      return Fail(Error("webp: bad lossy frame header"));
    }
    // The top two bits of each field are a scaling hint and are masked off. These sides are stored
    // as they are, not minus one, so zero can occur.
    uint32_t width = LE16(d, at + 6) & 0x3fff, height = LE16(d, at + 8) & 0x3fff;
    if (width == 0 || height == 0) return Fail(Error("webp: invalid size"));
    return Dimensions{width, height};
  }
  return Fail(Errorf("webp: unknown first chunk {}", Quote(chunk)));
}

}  // namespace tovik::imaging::internal
