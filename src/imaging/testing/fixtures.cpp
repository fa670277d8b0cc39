/*
 * Turns pixels, palette indices or generated page rows into encoded image files, each returned as
 * a string of bytes. Pattern and Solid make RGBA input, while TextPage supplies one-bit rows
 * through a callback that the bilevel encoders call once per row, top to bottom. The codec
 * libraries do the compression, but the EXIF block and the animated WebP container are put
 * together byte by byte here. EncodeJPEG and ExifBlock call each other when a thumbnail is wanted.
 * Library failures caught by Check become a std::runtime_error, whereas JPEG errors go to
 * libjpeg's standard handler.
 */
#include "imaging/testing/fixtures.hpp"

#include <gif_lib.h>
#include <spng.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "base/files.hpp"

namespace tovik::imaging::fixtures {

using namespace std::string_literals;

Image Pattern(int width, int height) {
  Image image = Image::Make(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      // Runs from exactly 0 to exactly 255: a width of 5 gives 0, 63, 127, 191, 255. The max keeps
      // a one-pixel side from dividing by zero.
      p[0] = static_cast<uint8_t>(255 * x / std::max(1, width - 1));
      p[1] = static_cast<uint8_t>(255 * y / std::max(1, height - 1));
      p[2] = static_cast<uint8_t>((x + y) * 255 / std::max(1, width + height - 2));
      p[3] = 255;
      // A few blocks with hard edges.
      if ((x / std::max(1, width / 8) + y / std::max(1, height / 6)) % 5 == 0) {
        // Blocks are an eighth of the width by a sixth of the height. At 80x60 they are 10x10, and
        // those whose column plus row is a multiple of 5 are painted, such as (0,0), (5,0) and
        // (4,1).
        p[0] = 250, p[1] = 250, p[2] = 240;
      }
      // The red corner block: the top-left tenth.
      if (x < std::max(1, width / 10) && y < std::max(1, height / 10)) {
        // Must come after the pale blocks, because block (0,0) is one of them and covers the same
        // corner. At 80x60 the red is 8x6 inside that 10x10 block.
        p[0] = 255, p[1] = 0, p[2] = 0;
      }
    }
  }
  return image;
}

Image Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Image image = Image::Make(width, height, false);
  for (size_t i = 0; i < image.pix.size(); i += 4) {
    image.pix[i] = r, image.pix[i + 1] = g, image.pix[i + 2] = b, image.pix[i + 3] = a;
  }
  return image;
}

namespace {

// Only the low 16 bits survive the casts: 0x0112 becomes the bytes 12 01.
std::string LE16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string LE32(uint32_t v) { return LE16(v & 0xffff) + LE16(v >> 16); }
// One directory entry of little-endian TIFF data with one value.
std::string Entry(uint16_t tag, uint16_t type, uint32_t value) {
  // Twelve bytes. Writing a 16-bit value as 32 bits still works, since little-endian order puts
  // its two bytes first in the value field, where a reader looks for them.
  return LE16(tag) + LE16(type) + LE32(1) + LE32(value);
}

// "Exif\0\0", then little-endian TIFF data: the first directory with the orientation, and a
// second one pointing at a thumbnail of the image, as cameras write it.
std::string ExifBlock(const JPEGOptions& options) {
  std::string thumbnail;
  if (options.thumbnail > 0) {
    // The thumbnail is a pattern of its own at 4:3, whatever the shape of the main image: 160
    // gives 160x120, and 1 gives 1x1.
    const int width = options.thumbnail, height = std::max(1, options.thumbnail * 3 / 4);
    // These options leave orientation and thumbnail at zero, so the inner call writes no EXIF
    // block and the recursion stops there.
    thumbnail = EncodeJPEG(Pattern(width, height), {.quality = 90});
  }
  const uint32_t entries = options.orientation > 0 ? 1 : 0;
  // Offset of the second directory, counted from the "II": header, entry count, entries and
  // next-directory pointer. That is 26 with an orientation and 14 without.
  const uint32_t second = 8 + 2 + 12 * entries + 4;
  std::string tiff = "II*"s + '\0' + LE32(8) + LE16(entries);
  if (entries > 0) tiff += Entry(274, 3, static_cast<uint32_t>(options.orientation));
  // Zero ends the chain of directories.
  tiff += LE32(thumbnail.empty() ? 0 : second);
  if (!thumbnail.empty()) {
    // The thumbnail's bytes follow the second directory's three entries and its closing pointer:
    // 26 + 42 = 68 with an orientation. Adding an entry below means changing the 3 here too.
    const uint32_t at = second + 2 + 3 * 12 + 4;
    // Tags go in ascending order, as TIFF requires: compression (6 is JPEG), then the offset and
    // the length of the thumbnail.
    tiff += LE16(3) + Entry(259, 3, 6) + Entry(513, 4, at) +
            Entry(514, 4, static_cast<uint32_t>(thumbnail.size())) + LE32(0) + thumbnail;
  }
  // The six-byte prefix is not part of the TIFF data, so the offsets above do not count it.
  return "Exif"s + std::string(2, '\0') + tiff;
}

}  // namespace

std::string EncodeJPEG(const Image& image, JPEGOptions options) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal error, which is why no call below is checked.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and zero size libjpeg allocates the output itself, and the caller has to
  // free it.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  // Gray wins if both gray and cmyk are set; the colour space below and the row conversion test
  // them in the same order.
  cinfo.input_components = options.gray ? 1 : options.cmyk ? 4 : 3;
  cinfo.in_color_space = options.gray ? JCS_GRAYSCALE : options.cmyk ? JCS_CMYK : JCS_RGB;
  // Derives the stored colour space and the component tables from in_color_space, so it comes
  // after that is set and before any setting that adjusts them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  // Lives until the compression ends.
  jpeg_scan_info separate_scans[6];
  if (options.progressive && options.dc_per_component) {
    // Scans 0 to 2 carry the DC and 3 to 5 the AC, so each component's DC comes before its AC, as
    // progressive JPEG demands. Ah and Al stay zero, which sends full precision at once. Exactly
    // three components are assumed.
    for (int c = 0; c < 3; ++c) {
      separate_scans[c] = {.comps_in_scan = 1, .component_index = {c}, .Ss = 0, .Se = 0};
      separate_scans[3 + c] = {.comps_in_scan = 1, .component_index = {c}, .Ss = 1, .Se = 63};
    }
    // Replaces the script that jpeg_simple_progression has just installed, so the order of the two
    // matters.
    cinfo.scan_info = separate_scans;
    cinfo.num_scans = 6;
  }
  if (!options.gray && !options.cmyk) {
    // Only the first component, luma, is changed; the chroma ones keep the default 1x1. So 2x2
    // here is 4:2:0, 2x1 is 4:2:2 and 1x1 is 4:4:4.
    cinfo.comp_info[0].h_samp_factor = options.chroma == JPEGOptions::k444 ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = options.chroma == JPEGOptions::k420 ? 2 : 1;
  }
  cinfo.restart_in_rows = options.restart_rows;
  jpeg_start_compress(&cinfo, TRUE);
  if (options.orientation > 0 || options.thumbnail > 0) {
    const std::string exif = ExifBlock(options);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline. One
    // marker holds at most 65533 bytes, which bounds the thumbnail's size.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      static_cast<unsigned>(exif.size()));
  }
  // Four bytes a pixel is the widest layout, CMYK; the others use less of the row.
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* p = image.Row(static_cast<int>(cinfo.next_scanline));
    uint8_t* o = row.data();
    for (int x = 0; x < image.width; ++x, p += 4) {
      if (options.gray) {
        *o++ = static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
      } else if (options.cmyk) {
        // Inverted inks: 255 - C, 255 - M, 255 - Y, 255 - K.
        int max = std::max({p[0], p[1], p[2]});
        // The largest channel serves as inverted K and the rest are scaled by it: (200, 100, 50)
        // becomes 255, 127, 63, 200. Black would divide by zero, so it takes 255 for the three
        // inks and 0 for K.
        for (int c = 0; c < 3; ++c) *o++ = static_cast<uint8_t>(max == 0 ? 255 : 255 * p[c] / max);
        *o++ = static_cast<uint8_t>(max);
      } else {
        *o++ = p[0], *o++ = p[1], *o++ = p[2];
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Flushes the last data and sets the final out and size, so neither may be read earlier.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

namespace {

// giflib's write callback: UserData is the string given to EGifOpen, and returning n reports a
// complete write.
int AppendGIF(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
  return n;
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

std::string EncodeGIF(int screen_width, int screen_height, const std::vector<uint32_t>& palette,
                      const std::vector<GIFFrame>& frames) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, AppendGIF, &err);
  Check(gif != nullptr, "EGifOpen");
  // Has to precede EGifPutScreenDesc, which writes the version signature.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), nullptr);
  Check(map != nullptr, "GifMakeMapObject (palette size must be a power of two)");
  for (size_t i = 0; i < palette.size(); ++i) {
    // Palette entries are 0xRRGGBB: 0xFF8000 becomes 255, 128, 0, and the top byte is ignored.
    map->Colors[i] = {static_cast<GifByteType>(palette[i] >> 16),
                      static_cast<GifByteType>(palette[i] >> 8),
                      static_cast<GifByteType>(palette[i])};
  }
  Check(EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map) == GIF_OK, "screen");
  for (const GIFFrame& f : frames) {
    if (f.transparent >= 0) {
      // Flag 1 says that the transparent index in the last byte is valid; the two middle bytes are
      // a zero delay. The extension applies to the next image, so it goes before the descriptor.
      const GifByteType gce[] = {1, 0, 0, static_cast<GifByteType>(f.transparent)};
      Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK, "extension");
    }
    Check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr) == GIF_OK,
          "image");
    std::vector<int> order;
    if (f.interlace) {
      // giflib stores lines in the order they arrive, so the interlaced order is made here. For a
      // height of 10: 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < f.height; y += kStep[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // EGifPutLine takes a mutable buffer, so each row is copied out of the const frame. The
      // indices must hold width * height entries.
      std::vector<GifPixelType> line(f.indices.begin() + y * f.width,
                                     f.indices.begin() + (y + 1) * f.width);
      Check(EGifPutLine(gif, line.data(), f.width) == GIF_OK, "line");
    }
  }
  GifFreeMapObject(map);
  // Closing writes the trailer, so the string is complete only after this.
  Check(EGifCloseFile(gif, &err) == GIF_OK, "close");
  return out;
}

// Goes through a temporary file: mkstemp reserves a unique name, libtiff reopens it by path, and
// the finished bytes are read back.
std::string EncodeTIFF(const Image& image, TIFFOptions options) {
  char path[] = "/tmp/tovik-fixture-XXXXXX";
  int fd = mkstemp(path);
  Check(fd >= 0, "mkstemp");
  close(fd);
  TIFF* tif = TIFFOpen(path, options.big_endian ? "wb" : "wl");
  Check(tif != nullptr, "TIFFOpen");
  const uint16_t samples = options.alpha ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, options.compression);
  // Short strips give a multi-strip file: 10 rows make strips of 4, 4 and 2.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  if (options.orientation > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, options.orientation);
  if (options.alpha) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * samples);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.Row(y);
    for (int x = 0; x < image.width; ++x) {
      // Takes the first three or four bytes of each RGBA pixel, so without alpha the fourth is
      // simply dropped.
      for (int c = 0; c < samples; ++c) row[static_cast<size_t>(x) * samples + c] = p[x * 4 + c];
    }
    Check(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1, "scanline");
  }
  // Closing writes out the pending strip and the directory, so it has to come before the read.
  TIFFClose(tif);
  auto bytes = ReadFile(path);
  // Removed before the result is checked, so a failed read leaves no file behind.
  unlink(path);
  Check(bytes.has_value(), "reading the TIFF back");
  return *bytes;
}

std::string EncodeBilevelTIFF(int width, int height, const InkRows& ink, uint16_t orientation) {
  char path[] = "/tmp/tovik-fixture-XXXXXX";
  int fd = mkstemp(path);
  Check(fd >= 0, "mkstemp");
  close(fd);
  TIFF* tif = TIFFOpen(path, "wl");
  Check(tif != nullptr, "TIFFOpen");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  // With this photometric a 1 bit is black, the same as in InkRows, so the rows need no inverting.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  if (orientation > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  std::vector<uint8_t> row(static_cast<size_t>(width + 7) / 8);
  for (int y = 0; y < height; ++y) {
    // The row buffer is reused and TextPage only sets bits, so old ink would show through without
    // the clearing.
    std::fill(row.begin(), row.end(), 0);
    ink(y, row.data());
    Check(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1, "scanline");
  }
  TIFFClose(tif);
  auto bytes = ReadFile(path);
  unlink(path);
  Check(bytes.has_value(), "reading the TIFF back");
  return *bytes;
}

std::string EncodeBilevelPNG(int width, int height, const InkRows& ink) {
  const size_t stride = static_cast<size_t>(width + 7) / 8;
  std::vector<uint8_t> raw(stride * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = raw.data() + stride * static_cast<size_t>(y);
    ink(y, row);
    // The padding bits after the last pixel of a row are flipped as well; they lie outside the
    // image.
    for (size_t i = 0; i < stride; ++i) row[i] = static_cast<uint8_t>(~row[i]);  // 1 is white
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  Check(ctx != nullptr, "spng_ctx_new");
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 1;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  Check(spng_set_ihdr(ctx, &ihdr) == 0, "spng_set_ihdr");
  // SPNG_FMT_PNG means the data is already in the file's own layout, so its length must be exactly
  // stride * height.
  Check(spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0,
        "spng_encode_image");
  size_t size = 0;
  int err = 0;
  // The buffer now belongs to the caller, so it outlives the context and is released with free.
  void* buffer = spng_get_png_buffer(ctx, &size, &err);
  spng_ctx_free(ctx);
  Check(buffer != nullptr, "spng_get_png_buffer");
  std::string out(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

namespace {

// A fixed hash in wrapping unsigned arithmetic: equal arguments give equal results, which lets
// TextPage and TextPageInk agree without sharing state. The arguments are not interchangeable.
uint32_t Mix(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 12);
}

}  // namespace

namespace {

// One-inch margins, six lines to the inch, and glyphs seven cells high. At 300 dpi: margin 300,
// pitch 50, cell 300 * 10 / 72 / 7 = 5. Below 6 dpi the pitch would be zero and the line divisions
// undefined.
struct TextLayout {
  int margin, pitch, cell;
  explicit TextLayout(int dpi)
      : margin(dpi), pitch(dpi / 6), cell(std::max(1, dpi * 10 / 72 / 7)) {}
};

// Whether a glyph cell is inked; glyphs are five cells wide with one cell between, and a word
// space takes the place of every few.
bool CellInk(uint32_t line, uint32_t glyph, int row, int column) {
  // About one glyph in six is left blank as a word space; in the others about three cells in four
  // are inked. row * 5 + column numbers the cells 0 to 34.
  return Mix(line, glyph) % 6 != 0 && (Mix(Mix(line, glyph), row * 5 + column) & 3) != 0;
}

}  // namespace

bool TextPageInk(int width, int dpi, int x, int y) {
  const TextLayout t(dpi);
  // There is no bottom margin: lines go on for as many rows as are asked for.
  if (x < t.margin || x >= width - t.margin || y < t.margin) return false;
  const int line = (y - t.margin) / t.pitch, in_line = (y - t.margin) % t.pitch;
  if (in_line >= 7 * t.cell) return false;
  const int glyph = (x - t.margin) / (6 * t.cell), in_glyph = (x - t.margin) % (6 * t.cell);
  // A cell's edge moves by a pixel from row to row.
  const int jitter = static_cast<int>(Mix(y, glyph) & 1);
  // At 300 dpi, in_glyph 4 falls in column 0 without jitter and in column 1 with it. Column 5 and
  // above is the gap between glyphs.
  const int column = (in_glyph + jitter) / t.cell;
  return column < 5 && CellInk(line, glyph, in_line / t.cell, column);
}

// The sizes are captured by value, so the callback can outlive this call. It only ORs ink in, so
// the row must arrive zeroed.
InkRows TextPage(int width, int dpi) {
  return [width, dpi](int y, uint8_t* bits) {
    const TextLayout t(dpi);
    if (y < t.margin) return;
    const int line = (y - t.margin) / t.pitch, in_line = (y - t.margin) % t.pitch;
    if (in_line >= 7 * t.cell) return;
    const int end = width - t.margin, step = 6 * t.cell;
    // The same pixels as TextPageInk, set a run at a time.
    for (int glyph = 0; t.margin + glyph * step < end; ++glyph) {
      const int jitter = static_cast<int>(Mix(y, glyph) & 1);
      for (int column = 0; column < 5; ++column) {
        if (!CellInk(line, glyph, in_line / t.cell, column)) continue;
        // Inverts the column formula of TextPageInk: with cell 5 and jitter 1, column 1 covers
        // offsets 4 to 8. The max stops column 0 from reaching into the previous glyph's gap,
        // which TextPageInk leaves white.
        const int from =
            std::max(t.margin + glyph * step, t.margin + glyph * step + column * t.cell - jitter);
        const int to = std::min(end, t.margin + glyph * step + (column + 1) * t.cell - jitter);
        for (int x = from; x < to; ++x) bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  };
}

// libwebp returns a size of 0 on failure and allocates the output, which WebPFree releases. Its
// simple lossless call may still change the colour of fully transparent pixels.
std::string EncodeWebP(const Image& image, bool lossless) {
  uint8_t* out = nullptr;
  const int stride = static_cast<int>(image.Stride());
  size_t size =
      lossless ? WebPEncodeLosslessRGBA(image.pix.data(), image.width, image.height, stride, &out)
               : WebPEncodeRGBA(image.pix.data(), image.width, image.height, stride, 90, &out);
  Check(size > 0, "WebPEncode");
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

std::string EncodeAnimatedWebP(int canvas_width, int canvas_height,
                               const std::vector<WebPFrame>& frames) {
  // Writes the lowest `bytes` bytes, least significant first: le(799, 3) is 1F 03 00.
  auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  auto chunk = [&](std::string_view fourcc, const std::string& payload) {
    // The size field leaves out the padding: a 5-byte payload records 5 and takes 6.
    std::string out = std::string(fourcc) + le(static_cast<uint32_t>(payload.size()), 4) + payload;
    if (payload.size() % 2 != 0) out += '\0';
    return out;
  };
  // Flags 0x12 are alpha (0x10) and animation (0x02). Canvas sides are stored less one, so neither
  // may be 0.
  std::string body = chunk("VP8X", std::string(1, '\x12') + std::string(3, '\0') +
                                       le(canvas_width - 1, 3) + le(canvas_height - 1, 3));
  body += chunk("ANIM", le(0, 4) + le(0, 2));  // transparent background, looping for ever
  for (const WebPFrame& f : frames) {
    // The single-image file's own VP8L chunk, after its 12-byte RIFF header.
    std::string frame = EncodeWebP(f.image, true).substr(12);
    // Offsets are stored halved, so an odd x of 5 would land at 4. Each frame lasts 100 ms, and
    // flag 0x02 turns blending off.
    body +=
        chunk("ANMF", le(f.x / 2, 3) + le(f.y / 2, 3) + le(f.image.width - 1, 3) +
                          le(f.image.height - 1, 3) + le(100, 3) + std::string(1, '\x02') + frame);
  }
  // The RIFF size counts "WEBP" and the body, but not the eight bytes before them.
  return "RIFF" + le(static_cast<uint32_t>(body.size() + 4), 4) + "WEBP" + body;
}

}  // namespace tovik::imaging::fixtures
