// Pieces shared by the files of the imaging module; not for other modules.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// ErrTooLarge unless width × height lies within kMaxSide and kMaxPixels.
Result<void> CheckSize(int64_t width, int64_t height);

// What one decode may allocate in all (canvas, the library's buffers, turning and fitting) is
// bounded by the image data that can fill it: kBudgetFloor, plus kBudgetPerDataByte for every
// byte of compressed pixel data (PNG's IDAT, GIF's LZW blocks, TIFF's strips or tiles, run-length
// codes, JPEG's scans, WebP's image chunks), never more than kBudgetCeiling. Padding a file with
// other chunks buys a header's claim nothing, while well-compressed scans of bilevel pages decode.
// Where the format lets us walk its codes cheaply, a stretch of data counts for no more than the
// bytes or pixels it produces, so padding inside the data (empty Deflate blocks, LZW clear codes,
// run-length codes that set nothing) buys nothing either.
inline constexpr int64_t kBudgetFloor = int64_t{256} << 20;
inline constexpr int64_t kBudgetPerDataByte = 4096;
inline constexpr int64_t kBudgetCeiling = int64_t{2} << 30;
// The image data that buys kBudgetCeiling: counting beyond it changes nothing.
inline constexpr uint64_t kBudgetMostData = (kBudgetCeiling - kBudgetFloor) / kBudgetPerDataByte;

// What one decode of a file may allocate.
class Budget {
 public:
  // `data_bytes`: the file's compressed pixel data, as its format counts it.
  explicit Budget(uint64_t data_bytes);

  // Bytes for the canvas and the decoder's own buffers; a reserve for fitting and the
  // libraries' small tables is kept aside.
  int64_t Bytes() const { return bytes_; }
  // CheckSize, and ErrTooLarge when a decoder needing `per_pixel` bytes for each pixel (the
  // canvas's 4 included) and `extra` bytes besides would go beyond the budget.
  Result<void> Check(int64_t width, int64_t height, int64_t per_pixel = 4, int64_t extra = 0) const;
  // Check, then a new premultiplied image.
  Result<Image> NewImage(int64_t width, int64_t height, int64_t per_pixel = 4, int64_t extra = 0,
                         PixelBuffer::Init init = PixelBuffer::kUninitialized) const;

 private:
  uint64_t data_bytes_ = 0;
  int64_t bytes_ = 0;
};

// The compressed pixel bytes of a file, by format: PNG's IDAT chunks, everything from JPEG's
// first start of scan, WebP's image chunks, the strips or tiles of a TIFF's first directory (each
// byte of the file once), and the LZW sub-blocks of a GIF frame of `pixels` pixels whose first
// length byte is at `at`. PNG's and Deflate TIFF's streams count each Deflate block for no more
// than the bytes it inflates to, and a GIF's LZW codes each for no more than the pixels it makes
// (a byte each), up to the end code or the frame's last pixel; each walk stops once
// kBudgetMostData is counted.
uint64_t PNGImageData(std::string_view data);
uint64_t JPEGScanData(std::string_view data);
uint64_t WebPImageData(std::string_view data);
uint64_t TIFFImageData(std::string_view data);
uint64_t GIFImageData(std::string_view data, uint64_t at, uint64_t pixels);

// The size Fit gives an image of width × height for `limit`.
Dimensions FitSize(int64_t width, int64_t height, int64_t limit);
// The whole premultiplied source scaled to exactly width × height with a Catmull-Rom kernel.
Image Resize(const Image& src, int width, int height);
// Source rows one at a time: row `y`'s premultiplied RGBA pixels, valid until the next call, or
// null when the row can't be had. Rows are asked for once each, from the top down.
using SourceRows = std::function<const uint8_t*(int y)>;
// The same scaling of a src_width × src_height source read row by row, so the source never has
// to be held whole; nothing when a row can't be had. Rows below the last one the kernel reaches
// are not asked for.
std::optional<Image> Resize(int src_width, int src_height, const SourceRows& rows, int width,
                            int height);
// The same, each destination row given to `sink` as it is made instead of kept; false when a
// source row can't be had. A sink's false stops it, which is no failure.
bool Resize(int src_width, int src_height, const SourceRows& rows, int width, int height,
            const RowSink& sink);
// A premultiplied copy of a non-premultiplied image.
Image Premultiplied(const Image& src);
void Premultiply(uint8_t* pix, size_t pixels);

// A file's bytes for the header readers that may need more than its first bytes: all of them in
// memory, or read on demand within a budget of bytes.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : head_(data) {}
  // `head` holds the file's first bytes, already read and counted against `budget`.
  Bytes(const ReadAt& read, std::string_view head, size_t budget)
      : read_(&read), head_(head), spent_(head.size()), budget_(budget) {}

  // The `n` bytes at `at`, valid until the next call; none past the end of the file, beyond
  // the budget or after a read error.
  std::optional<std::string_view> At(uint64_t at, uint64_t n);
  // The byte at `at`, or -1 as At gives none.
  int Byte(uint64_t at);
  // The first read error, if any.
  const std::optional<Error>& ReadError() const { return error_; }

 private:
  const ReadAt* read_ = nullptr;
  std::string_view head_;
  std::string window_;  // bytes read at window_at_
  uint64_t window_at_ = 0;
  size_t spent_ = 0, budget_ = 0;
  std::optional<Error> error_;
};

// Header readers for Size; errors carry the format's own prefix ("png: ...").
Result<Dimensions> PNGSize(std::string_view data);
Result<Dimensions> JPEGSize(Bytes& data);
Result<Dimensions> GIFSize(std::string_view data);
Result<Dimensions> BMPSize(std::string_view data);
Result<Dimensions> TIFFSize(Bytes& data);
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
