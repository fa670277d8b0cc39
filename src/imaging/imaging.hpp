// Image formats: telling them apart by their first bytes, reading sizes from headers alone,
// decoding (JPEG photographs come back upright), testing for transparency, scaling down,
// flattening onto white, encoding PNG, and the device-independent bitmaps of the clipboard.
//
// Everything here is stateless and may be called from any thread at the same time. Decoders
// refuse images of more than kMaxPixels pixels or kMaxSide a side (ErrTooLarge), so hostile
// headers never make them allocate beyond that; what a decode may allocate in all is bounded by
// the compressed pixel data that can fill it (ErrTooLarge again).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik::imaging {

// A format's own name: "png", "jpeg", "gif", "bmp", "tiff", "webp", "avif" or "heic" ("heic"
// also stands for HEIF files).
using Format = std::string;

inline const Error ErrUnknownFormat = Sentinel("imaging: unknown image format");
inline const Error ErrNotSupported = Sentinel("imaging: format not supported");
inline const Error ErrNoSVGSize = Sentinel("imaging: svg has no size");
inline const Error ErrNoAVIFSize = Sentinel("imaging: avif has no size");
inline const Error ErrBadDIB = Sentinel("imaging: unsupported or corrupt DIB");
// A decoder met an image beyond kMaxPixels or kMaxSide, or beyond what its image data can fill.
inline const Error ErrTooLarge = Sentinel("imaging: image too large");

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing looks for faults, not for sizes: a small cap keeps every run quick.
inline constexpr int64_t kMaxPixels = int64_t{1} << 22;
#else
// 2^29 pixels: 2 GiB of RGBA, far beyond any photograph (a 100-megapixel image is 2^26.6).
inline constexpr int64_t kMaxPixels = int64_t{1} << 29;
#endif
// 2^20 pixels a side (libpng's own default limit is 10^6): wider than any real panorama, and it
// keeps a hostile one-row image from making Fit's weight tables huge.
inline constexpr int64_t kMaxSide = int64_t{1} << 20;

// Pixel bytes. A new buffer is left uninitialised or, where a decoder leaves pixels unwritten,
// zeroed by the system. Either way a hostile header that claims a huge image costs address
// space, not memory, until pixels are actually written.
class PixelBuffer {
 public:
  enum Init { kUninitialized, kZeroed };

  PixelBuffer() = default;
  explicit PixelBuffer(size_t size, Init init = kUninitialized);
  PixelBuffer(std::initializer_list<uint8_t> bytes);
  PixelBuffer(const PixelBuffer& other);
  PixelBuffer& operator=(const PixelBuffer& other);
  PixelBuffer(PixelBuffer&& other) noexcept = default;
  PixelBuffer& operator=(PixelBuffer&& other) noexcept = default;

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  friend bool operator==(const PixelBuffer& a, const PixelBuffer& b);

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Free> data_;
  size_t size_ = 0;
};

// An 8-bit RGBA raster at origin (0, 0): `width` × `height` pixels of 4 bytes, rows top to
// bottom without padding. Images made here are premultiplied, except DecodeDIB's.
struct Image {
  int width = 0;
  int height = 0;
  bool premultiplied = true;
  PixelBuffer pix;

  // A new image whose pixels are not yet set.
  static Image Make(int width, int height, bool premultiplied = true);

  uint8_t* Row(int y) { return pix.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int y) const { return pix.data() + static_cast<size_t>(y) * Stride(); }
  size_t Stride() const { return static_cast<size_t>(width) * 4; }
};

struct Dimensions {
  int64_t width = 0;
  int64_t height = 0;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// What Decode gives: the detected format (empty when detection failed) and the image or the
// error. The format comes back with a decoding error too.
struct Decoded {
  Format format;
  Result<Image> image;
};

// The format from the first bytes, or ErrUnknownFormat.
Result<Format> Detect(std::string_view data);

// Width and height from the header alone; `data` may be just the file's beginning (4,096 bytes
// suffice for every format whose header fits there). SVG is recognised by "<svg" in its first
// 1,024 bytes; AVIF is measured by its "ispe" boxes; HEIC fails with ErrNotSupported.
Result<Dimensions> Size(std::string_view data);

// Decodes a whole file: PNG, JPEG (turned upright by its EXIF orientation), GIF (first frame on
// its logical screen), BMP, TIFF and WebP. AVIF and HEIC fail with ErrNotSupported.
Decoded Decode(std::string_view data);

// The same as Fit(Decode(data), limit), but a JPEG much larger than `limit` is decoded at a
// reduced scale straight away, so a large photograph is never decoded in full just to be made
// small. The result has exactly the size that Decode and then Fit give.
Decoded DecodeFit(std::string_view data, int limit);

// Gets a decoded image's size before its rows; false stops the decode.
using RowsBegin = std::function<bool(int width, int height)>;
// Gets one row's opaque RGBA pixels, valid during the call; false stops the decode.
using RowSink = std::function<bool(const uint8_t* row)>;
// A JPEG decoded a row at a time from the top, as stored (not turned by its EXIF orientation),
// so a large photograph is never held whole: at full size for `limit` 0, otherwise fitted to it
// as DecodeFit does. Where the orientation is 1 the rows are those of DecodeFit's image. A stop
// asked for by `begin` or `sink` is no error; errors are Decode's.
Result<void> DecodeJPEGRows(std::string_view jpeg, int limit, const RowsBegin& begin,
                            const RowSink& sink);

// Reads up to out.size() bytes of a file at `offset` into `out` and gives how many it read,
// fewer only at the end of the file.
using ReadAt = std::function<Result<size_t>(uint64_t offset, std::span<char> out)>;
// Reads from bytes in memory.
ReadAt MemoryReader(std::string_view data);
// Reads a file descriptor with pread.
ReadAt FileReader(int fd);

// The most bytes SizeOf reads of a file.
inline constexpr size_t kMaxHeaderRead = size_t{256} << 10;

// Size of a file read through `read`: its first 4,096 bytes, and when a JPEG's frame header or
// a TIFF's first directory lies beyond them, a few bounded reads on to it (JPEG segments are
// skipped by their lengths), kMaxHeaderRead bytes at most in all.
Result<Dimensions> SizeOf(const ReadAt& read);

// The EXIF orientation 1 to 8 of JPEG bytes; 1 when there is none.
int JPEGOrientation(std::string_view data);

// The image turned upright for an EXIF orientation; other values than 2 to 8 return it as is.
Image Orient(Image image, int orientation);

// True when some pixel is not fully opaque.
bool HasAlpha(const Image& image);

// The image itself when both sides are at most `limit`, otherwise a copy whose longer side is
// `limit`, scaled with a Catmull-Rom kernel in premultiplied alpha. Pass the image with
// std::move unless it is still needed.
Image Fit(Image image, int limit);

// A new opaque image: the image drawn over white.
Image Flatten(const Image& image);

// A clipboard device-independent bitmap (BITMAPINFO header, then pixels, 24 or 32 bits) as a
// non-premultiplied image; errors wrap ErrBadDIB. Bitmaps up to 32,768 × 32,768 are accepted.
Result<Image> DecodeDIB(std::string_view data);

// How hard the PNG encoder works. kNormal suits files that are kept; kQuick, for thumbnails
// (made often, read locally, made again when lost), takes about half the time for a file about
// 4 % larger.
enum class PNGEffort { kNormal, kQuick };

// PNG bytes of the image (RGB when it is fully opaque, otherwise RGBA).
Result<std::string> EncodePNG(const Image& image, PNGEffort effort = PNGEffort::kNormal);

}  // namespace tovik::imaging
