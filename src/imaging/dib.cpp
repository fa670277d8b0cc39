// The device-independent bitmaps of the clipboard: a BITMAPINFO header followed by 24- or
// 32-bit pixels.
#include "imaging/internal.hpp"

namespace tovik::imaging {

using namespace internal;

Result<Image> DecodeDIB(std::string_view d) {
  if (d.size() < 40) return Fail(Errorf("{}: {} bytes", ErrBadDIB, d.size()));
  const uint64_t header = LE32(d, 0);
  if (header < 40 || header > d.size())
    return Fail(Errorf("{}: header size {}", ErrBadDIB, header));
  const int64_t width = static_cast<int32_t>(LE32(d, 4));
  const int64_t signed_height = static_cast<int32_t>(LE32(d, 8));
  const int64_t height = signed_height < 0 ? -signed_height : signed_height;
  if (width < 1 || width > 32768 || height < 1 || height > 32768) {
    return Fail(Errorf("{}: size {}x{}", ErrBadDIB, width, height));
  }
  const uint32_t bits = LE16(d, 14);
  if (bits != 24 && bits != 32) return Fail(Errorf("{}: {} bits per pixel", ErrBadDIB, bits));
  const uint32_t compression = LE32(d, 16);
  if (compression != 0 && !(compression == 3 && bits == 32)) {
    return Fail(Errorf("{}: compression {}", ErrBadDIB, compression));
  }
  // Bit fields after a plain info header: the three masks (not read) come first.
  const uint64_t start = compression == 3 && header == 40 ? 52 : header;
  const uint64_t stride = (static_cast<uint64_t>(width) * bits / 8 + 3) / 4 * 4;
  if (!Fits(d, start, stride * static_cast<uint64_t>(height))) {
    return Fail(Errorf("{}: pixel data truncated", ErrBadDIB));
  }
  Image image = Image::Make(static_cast<int>(width), static_cast<int>(height), false);
  const uint64_t bytes = bits / 8;
  bool any_alpha = false;
  for (int64_t row = 0; row < height; ++row) {
    const uint64_t src = start + stride * static_cast<uint64_t>(row);
    // A negative height stores rows top-down, a positive one bottom-up.
    uint8_t* out = image.Row(static_cast<int>(signed_height < 0 ? row : height - 1 - row));
    for (int64_t x = 0; x < width; ++x, out += 4) {
      const uint64_t at = src + static_cast<uint64_t>(x) * bytes;
      out[0] = static_cast<uint8_t>(U8(d, at + 2));
      out[1] = static_cast<uint8_t>(U8(d, at + 1));
      out[2] = static_cast<uint8_t>(U8(d, at));
      out[3] = bits == 32 ? static_cast<uint8_t>(U8(d, at + 3)) : 255;
      any_alpha = any_alpha || out[3] != 0;
    }
  }
  // 32-bit bitmaps whose fourth bytes are all 0 carry no alpha.
  if (bits == 32 && !any_alpha) {
    for (size_t i = 3; i < image.pix.size(); i += 4) image.pix[i] = 255;
  }
  return image;
}

}  // namespace tovik::imaging
