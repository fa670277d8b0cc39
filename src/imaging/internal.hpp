// Pieces shared by the files of the imaging module; not for other modules.
#pragma once

#include <cstdint>
#include <string_view>

#include "imaging/imaging.hpp"

namespace tovik::imaging::internal {

// Fixed-width reads at an offset the caller has checked.
inline uint32_t U8(std::string_view d, uint64_t at) { return static_cast<uint8_t>(d[at]); }
inline uint32_t BE16(std::string_view d, uint64_t at) { return U8(d, at) << 8 | U8(d, at + 1); }
inline uint32_t LE16(std::string_view d, uint64_t at) { return U8(d, at) | U8(d, at + 1) << 8; }
inline uint32_t BE32(std::string_view d, uint64_t at) {
  return BE16(d, at) << 16 | BE16(d, at + 2);
}
inline uint32_t LE32(std::string_view d, uint64_t at) {
  return LE16(d, at) | LE16(d, at + 2) << 16;
}
inline uint64_t BE64(std::string_view d, uint64_t at) {
  return uint64_t{BE32(d, at)} << 32 | BE32(d, at + 4);
}
// True when `n` bytes from `at` lie inside the data (no overflow for any values).
inline bool Fits(std::string_view d, uint64_t at, uint64_t n) {
  return at <= d.size() && n <= d.size() - at;
}

// A new premultiplied image after checking its size against kMaxPixels and kMaxSide.
Result<Image> NewImage(int64_t width, int64_t height,
                       PixelBuffer::Init init = PixelBuffer::kUninitialized);

// The size Fit gives an image of width × height for `limit`.
Dimensions FitSize(int64_t width, int64_t height, int64_t limit);
// The whole premultiplied source scaled to exactly width × height with a Catmull-Rom kernel.
Image Resize(const Image& src, int width, int height);
// A premultiplied copy of a non-premultiplied image.
Image Premultiplied(const Image& src);
void Premultiply(uint8_t* pix, size_t pixels);

// Header readers for Size; errors carry the format's own prefix ("png: ...").
Result<Dimensions> PNGSize(std::string_view data);
Result<Dimensions> JPEGSize(std::string_view data);
Result<Dimensions> GIFSize(std::string_view data);
Result<Dimensions> BMPSize(std::string_view data);
Result<Dimensions> TIFFSize(std::string_view data);
Result<Dimensions> WebPSize(std::string_view data);
// SVG's size from its root element's attributes (lenient XML reading).
Result<Dimensions> SVGSize(std::string_view data);
// AVIF's size from the largest "ispe" box.
Result<Dimensions> AVIFSize(std::string_view data);

// Decoders of whole files; errors carry the format's own prefix.
Result<Image> DecodePNG(std::string_view data);
// With `limit` > 0 the image comes back as Fit would make it, decoded at a reduced scale when it
// is much larger than `limit`.
Result<Image> DecodeJPEG(std::string_view data, int limit = 0);
Result<Image> DecodeGIF(std::string_view data);
Result<Image> DecodeBMP(std::string_view data);
Result<Image> DecodeTIFF(std::string_view data);
Result<Image> DecodeWebP(std::string_view data);

}  // namespace tovik::imaging::internal
