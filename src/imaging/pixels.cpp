// EXIF orientation, and the pixel operations that need no resampling: Orient, HasAlpha,
// Flatten and premultiplication.
#include <cstring>

#include "imaging/internal.hpp"

namespace tovik::imaging {

using namespace internal;

namespace {

// The orientation tag of the first directory of EXIF's TIFF data.
int TIFFOrientation(std::string_view d) {
  // Every failure gives 1, the orientation that leaves an image as it is. Eight bytes hold the
  // byte order, the magic number and the directory's offset.
  if (d.size() < 8) return 1;
  bool little;
  if (d.starts_with("II")) {
    little = true;
  } else if (d.starts_with("MM")) {
    little = false;
  } else {
    return 1;
  }
  auto u16 = [&](uint64_t at) { return little ? LE16(d, at) : BE16(d, at); };
  uint64_t dir = little ? LE32(d, 4) : BE32(d, 4);
  if (dir < 8 || !Fits(d, dir, 2)) return 1;
  uint64_t count = u16(dir);
  for (uint64_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, the second entry
    // starts at 8 + 2 + 12 = 22. The sums are 64-bit, so a large offset cannot wrap past the Fits
    // check.
    uint64_t entry = dir + 2 + i * 12;
    if (!Fits(d, entry, 12)) break;
    if (u16(entry) != 274) continue;
    // A 16-bit value sits at the front of the entry's four-byte value field in either byte order.
    uint32_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

int JPEGOrientation(std::string_view d) {
  if (d.size() < 4 || !d.starts_with("\xFF\xD8")) return 1;
  uint64_t pos = 2;
  while (Fits(d, pos, 4)) {
    if (U8(d, pos) != 0xFF) break;
    uint32_t marker = U8(d, pos + 1);
    // After a start of scan comes entropy-coded data, which has no segment lengths to walk by.
    if (marker == 0xDA || marker == 0xD9) break;
    uint64_t length = BE16(d, pos + 2);
    // The length counts its own two bytes but not the marker, hence the minimum of 2 and the step
    // of 2 + length below.
    if (length < 2 || !Fits(d, pos + 2, length)) break;
    // Two length bytes and the six of the mark make 8. APP1 segments with another mark are passed
    // over; the first with this mark decides.
    if (marker == 0xE1 && length > 7 && d.substr(pos + 4, 6) == std::string_view("Exif\0\0", 6)) {
      return TIFFOrientation(d.substr(pos + 10, length - 8));
    }
    pos += 2 + length;
  }
  return 1;
}

namespace internal {

void Premultiply(uint8_t* p, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    uint32_t a = p[3];
    if (a == 255) continue;
    // x * a / 255, rounded.
    for (int c = 0; c < 3; ++c) {
      // Divides by 255 without a division: 200 at alpha 100 gives t = 20128, then (20128 + 78) >>
      // 8 = 78.
      uint32_t t = p[c] * a + 128;
      p[c] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
    }
  }
}

Image Premultiplied(const Image& src) {
  Image out = src;
  out.premultiplied = true;
  Premultiply(out.pix.data(), out.pix.size() / 4);
  return out;
}

}  // namespace internal

Image Orient(Image image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  // The result is made as a premultiplied image, so the pixels copied into it must be
  // premultiplied too.
  if (!image.premultiplied) image = Premultiplied(image);
  const int w = image.width, h = image.height;
  const bool swap = orientation >= 5;
  Image out = Image::Make(swap ? h : w, swap ? w : h);
  const size_t ow = static_cast<size_t>(out.width);
  uint8_t* dst = out.pix.data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = image.Row(y);
    for (int x = 0; x < w; ++x) {
      size_t dx, dy;
      // Maps each source pixel to its own place in the result. In a 3 x 2 image under orientation
      // 6, the pixel at (0, 0) goes to (2 - 1 - 0, 0) = (1, 0).
      switch (orientation) {
        case 2:
          dx = w - 1 - x, dy = y;
          break;
        case 3:
          dx = w - 1 - x, dy = h - 1 - y;
          break;
        case 4:
          dx = x, dy = h - 1 - y;
          break;
        case 5:
          dx = y, dy = x;
          break;
        case 6:
          dx = h - 1 - y, dy = x;
          break;
        case 7:
          dx = h - 1 - y, dy = w - 1 - x;
          break;
        default:
          dx = y, dy = w - 1 - x;
          break;
      }
      std::memcpy(dst + (dy * ow + dx) * 4, row + static_cast<size_t>(x) * 4, 4);
    }
  }
  return out;
}

bool HasAlpha(const Image& image) {
  const uint8_t* p = image.pix.data();
  for (size_t i = 3; i < image.pix.size(); i += 4) {
    if (p[i] != 255) return true;
  }
  return false;
}

Image Flatten(const Image& image) {
  Image out = Image::Make(image.width, image.height);
  const uint8_t* s = image.pix.data();
  uint8_t* d = out.pix.data();
  for (size_t i = 0; i < image.pix.size(); i += 4) {
    uint32_t a = s[i + 3];
    for (int c = 0; c < 3; ++c) {
      uint32_t v = s[i + c];
      // Straight colours are first multiplied as in Premultiply: red 255 at alpha 128 becomes 128,
      // and the white adds 127 to reach 255.
      if (!image.premultiplied) {
        uint32_t t = v * a + 128;
        v = (t + (t >> 8)) >> 8;
      }
      // Source over white: premultiplied colour plus white times the uncovered part. A colour
      // above its alpha is no valid premultiplied value; it saturates.
      uint32_t sum = v + 255 - a;
      d[i + c] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
    d[i + 3] = 255;
  }
  return out;
}

}  // namespace tovik::imaging
