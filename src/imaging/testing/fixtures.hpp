// Images made by code for the tests and benchmarks: encoders over the same libraries the
// decoders use, and a test pattern.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/imaging.hpp"

namespace tovik::imaging::fixtures {

// Smooth gradients with a few hard-edged blocks: something like a photograph, with a distinct
// red block at the top-left corner so orientation can be seen.
Image Pattern(int width, int height);
// A non-premultiplied RGBA image filled with one colour.
Image Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

struct JPEGOptions {
  enum Chroma { k420, k422, k444 };

  int quality = 90;
  int orientation = 0;  // > 0 writes an EXIF block with this orientation
  bool gray = false;
  bool cmyk = false;  // Adobe's inverted CMYK, as Photoshop writes it
  bool progressive = false;
  // Progressive with each component's DC in a scan of its own, then each one's AC in one scan,
  // every bit at once (colour images only).
  bool dc_per_component = false;
  // > 0 embeds a JPEG thumbnail this many pixels wide in the EXIF block, as cameras do.
  int thumbnail = 0;
  Chroma chroma = k420;
  int restart_rows = 0;  // > 0: a restart marker every this many rows of blocks
};
std::string EncodeJPEG(const Image& image, JPEGOptions options = {});

struct GIFFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;  // width * height, rows top to bottom
  int transparent = -1;
  bool interlace = false;
};
// A GIF89a with a global colour table and the frames in order.
std::string EncodeGIF(int screen_width, int screen_height, const std::vector<uint32_t>& palette,
                      const std::vector<GIFFrame>& frames);

struct TIFFOptions {
  bool big_endian = false;
  bool alpha = false;  // RGBA with unassociated alpha, else RGB
  uint16_t compression = 1;
  uint16_t orientation = 0;  // > 0 writes this orientation tag
};
// Straight (non-premultiplied) pixels of `image` written as a TIFF.
std::string EncodeTIFF(const Image& image, TIFFOptions options = {});

// Bilevel pages as scanners write them: `ink(y, bits)` fills row y, one bit a pixel from the
// most significant, 1 for black.
using InkRows = std::function<void(int y, uint8_t* bits)>;
// A CCITT Group 4 TIFF (white is zero), with an orientation tag when `orientation` > 0.
std::string EncodeBilevelTIFF(int width, int height, const InkRows& ink, uint16_t orientation = 0);
// A 1-bit greyscale PNG.
std::string EncodeBilevelPNG(int width, int height, const InkRows& ink);
// Rows of a printed page at `dpi`: margins, and lines of 10-point glyphs made of strokes whose
// edges waver by a pixel from row to row, as a scanner's do.
InkRows TextPage(int width, int dpi);
// Whether TextPage's pixel (x, y) is black.
bool TextPageInk(int width, int dpi, int x, int y);

std::string EncodeWebP(const Image& image, bool lossless);

struct WebPFrame {
  Image image;       // straight alpha, like EncodeWebP's
  int x = 0, y = 0;  // even: the container stores halves
};
// An animated WebP: lossless frames on a canvas of the given size, each drawn without blending.
std::string EncodeAnimatedWebP(int canvas_width, int canvas_height,
                               const std::vector<WebPFrame>& frames);

}  // namespace tovik::imaging::fixtures
