#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <tuple>

#ifdef __SANITIZE_ADDRESS__
// The hooks of the address sanitizer's allocator (GCC ships no header for them).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                              void (*)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void*);
}
#endif

#include <zlib.h>

#include "base/base64.hpp"
#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"

namespace tovik::imaging {
namespace {

using namespace std::string_literals;
using fixtures::Pattern;
using RGBA = std::array<uint8_t, 4>;

RGBA At(const Image& image, int x, int y) {
  const uint8_t* p = image.Row(y) + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::vector<RGBA> Pixels(const Image& image) {
  std::vector<RGBA> out;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) out.push_back(At(image, x, y));
  }
  return out;
}

// Largest difference of any channel of any pixel between two images of one size.
int MaxDiff(const Image& a, const Image& b) {
  int max = 0;
  for (size_t i = 0; i < a.pix.size(); ++i) max = std::max(max, std::abs(a.pix[i] - b.pix[i]));
  return max;
}
double MeanDiff(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pix.size(); ++i) sum += std::abs(a.pix[i] - b.pix[i]);
  return sum / static_cast<double>(a.pix.size());
}

Image MustDecode(std::string_view data) {
  Decoded d = Decode(data);
  EXPECT_TRUE(d.image) << d.image.error().Message();
  return d.image ? std::move(*d.image) : Image{};
}

uint32_t CRC32(std::string_view data) {
  uint32_t crc = 0xffffffff;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
  }
  return ~crc;
}

std::string LE16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string LE32(uint32_t v) { return LE16(v & 0xffff) + LE16(v >> 16); }
std::string BE32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A BMP file made field by field.
struct BMP {
  uint32_t header = 40;
  int32_t width = 1, height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> masks;    // in the header (52 and more) or after a 40-byte one
  std::string pixels;
  bool zero_offset = false;

  std::string Bytes() const {
    std::string info;
    if (header == 12) {
      info = LE32(12) + LE16(width) + LE16(height) + LE16(1) + LE16(bits);
    } else {
      info = LE32(header) + LE32(width) + LE32(height) + LE16(1) + LE16(bits) + LE32(compression) +
             LE32(0) + LE32(2835) + LE32(2835) + LE32(colors_used) + LE32(0);
      if (header >= 52) {
        for (uint32_t m : masks) info += LE32(m);
      }
      info.resize(header, '\0');
      if (header == 40) {
        for (uint32_t m : masks) info += LE32(m);
      }
    }
    for (uint32_t c : palette) {
      info +=
          std::string{static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16)};
      if (header != 12) info += '\0';
    }
    uint32_t offset = zero_offset ? 0 : static_cast<uint32_t>(14 + info.size());
    return "BM" + LE32(static_cast<uint32_t>(14 + info.size() + pixels.size())) + LE32(0) +
           LE32(offset) + info + pixels;
  }
};

constexpr RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255}, kClear{0, 0, 0, 0};

TEST(DecodeBMP, Variants) {
  struct Case {
    std::string name;
    BMP bmp;
    std::vector<RGBA> want;  // rows top to bottom
  } cases[] = {
      {"1 bit",
       {.width = 3,
        .height = 2,
        .bits = 1,
        .palette = {0, 0xffffff},
        .pixels = "\x40\0\0\0\xa0\0\0\0"s},
       {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}},
      {"4 bit",
       {.width = 3,
        .height = 1,
        .bits = 4,
        .colors_used = 3,
        .palette = {0xff0000, 0x00ff00, 0x0000ff},
        .pixels = "\x20\x10\0\0"s},
       {kBlue, kRed, kGreen}},
      {"8 bit top-down, index past the table",
       {.width = 3,
        .height = -2,
        .bits = 8,
        .colors_used = 2,
        .palette = {0xff0000, 0x00ff00},
        .pixels = "\x01\x00\x05\0\x00\x01\x00\0"s},
       {kGreen, kRed, kBlack, kRed, kGreen, kRed}},
      {"rle8",
       {.width = 4,
        .height = 2,
        .bits = 8,
        .compression = 1,
        .colors_used = 3,
        .palette = {0xff0000, 0x00ff00, 0x0000ff},
        .pixels = "\x02\x00\x02\x02\x00\x00"
                  "\x00\x03\x01\x02\x01\x00\x01\x00"
                  "\x00\x01"s},
       {kGreen, kBlue, kGreen, kRed, kRed, kRed, kBlue, kBlue}},
      {"rle4",
       {.width = 5,
        .height = 1,
        .bits = 4,
        .compression = 2,
        .colors_used = 2,
        .palette = {0xff0000, 0x00ff00},
        .pixels = "\x03\x01\x00\x03\x10\x10\x00\x01"s},
       {kRed, kGreen, kRed, kGreen, kRed}},
      {"rle8 without end of bitmap",
       {.width = 2,
        .height = 1,
        .bits = 8,
        .compression = 1,
        .colors_used = 1,
        .palette = {0x0000ff},
        .pixels = "\x02\x00"s},
       {kBlue, kBlue}},
      {"16 bit 5-5-5",
       {.width = 2, .height = 1, .bits = 16, .pixels = "\x00\x7c\xff\x7f"s},
       {kRed, kWhite}},
      {"16 bit fields 5-6-5",
       {.width = 2,
        .height = 1,
        .bits = 16,
        .compression = 3,
        .masks = {0xf800, 0x07e0, 0x001f},
        .pixels = "\xe0\x07\x41\x08"s},
       {kGreen, {8, 8, 8, 255}}},
      {"24 bit bottom-up",
       {.width = 2,
        .height = 2,
        .pixels = "\xff\0\0\0\xff\0\0\0"
                  "\0\0\xff\xff\xff\xff\0\0"s},
       {kRed, kWhite, kBlue, kGreen}},
      {"32 bit, alpha all zero",
       {.width = 2, .height = 1, .bits = 32, .pixels = "\0\0\xff\0\xff\0\0\0"s},
       {kRed, kBlue}},
      {"32 bit with alpha",
       {.width = 2, .height = 1, .bits = 32, .pixels = "\0\0\xff\x80\xff\0\0\xff"s},
       {{128, 0, 0, 128}, kBlue}},
      {"32 bit fields, V5 header",
       {.header = 124,
        .width = 1,
        .height = 1,
        .bits = 32,
        .compression = 3,
        .masks = {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000},
        .pixels = "\xff\0\0\xff"s},
       {kRed}},
      {"core header",
       {.header = 12, .width = 1, .height = 1, .pixels = "\x00\xff\x00\x00"s},
       {kGreen}},
      {"pixel offset 0",
       {.width = 1, .height = 1, .pixels = "\xff\x00\x00\x00"s, .zero_offset = true},
       {kBlue}},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bmp.Bytes();
    EXPECT_EQ(Size(bytes).value_or(Dimensions{}), (Dimensions{c.bmp.width, std::abs(c.bmp.height)}))
        << c.name;
    Decoded d = Decode(bytes);
    ASSERT_TRUE(d.image) << c.name << ": " << d.image.error().Message();
    EXPECT_EQ(d.format, "bmp");
    EXPECT_EQ(Pixels(*d.image), c.want) << c.name;
  }
}

// Pixels that run-length data skips (deltas, early ends of line, a stream that ends early) are
// transparent, and runs past the end of a row stop there.
TEST(DecodeBMP, RunLengthSkipsLeaveTransparency) {
  const std::vector<uint32_t> palette = {0x000000, 0xff0000};
  auto rle = [&](int32_t width, int32_t height, bool four, std::string pixels) {
    return BMP{.width = width,
               .height = height,
               .bits = static_cast<uint16_t>(four ? 4 : 8),
               .compression = four ? 2u : 1u,
               .colors_used = 2,
               .palette = palette,
               .pixels = std::move(pixels)};
  };
  const struct {
    std::string name;
    BMP bmp;
    std::vector<RGBA> want;  // top row first
  } cases[] = {
      {"stream cut after the bottom row",
       rle(2, 2, false, "\2\0"s),
       {kClear, kClear, kBlack, kBlack}},
      {"delta", rle(4, 1, false, "\1\0\0\2\1\0\2\1\0\1"s), {kBlack, kClear, kRed, kRed}},
      {"early end of line",
       rle(3, 2, false, "\1\1\0\0\3\0\0\1"s),
       {kBlack, kBlack, kBlack, kRed, kClear, kClear}},
      {"four bits, cut",
       rle(3, 2, true, "\3\x01"s),
       {kClear, kClear, kClear, kBlack, kRed, kBlack}},
      {"run past the row", rle(2, 1, false, "\5\1\0\1"s), {kRed, kRed}},
  };
  for (const auto& c : cases) {
    Decoded d = Decode(c.bmp.Bytes());
    ASSERT_TRUE(d.image) << c.name << ": " << d.image.error().Message();
    EXPECT_EQ(Pixels(*d.image), c.want) << c.name;
    EXPECT_EQ(HasAlpha(*d.image), std::ranges::find(c.want, kClear) != c.want.end()) << c.name;
  }
}

TEST(DecodeBMP, Failures) {
  const std::pair<BMP, std::string> cases[] = {
      {{.width = 2, .height = 2, .pixels = "\0\0\0"s}, "decoding bmp: bmp: pixel data truncated"},
      {{.width = 2, .height = -2, .bits = 8, .compression = 1, .palette = {0}, .pixels = "\0\1"s},
       "decoding bmp: bmp: run-length data stored top-down"},
      {{.bits = 2}, "decoding bmp: bmp: unsupported 2 bits per pixel"},
      {{.compression = 4}, "decoding bmp: bmp: unsupported compression 4 with 24 bits per pixel"},
      {{.bits = 24, .compression = 3},
       "decoding bmp: bmp: unsupported compression 3 with 24 bits per pixel"},
      {{.width = 0}, "decoding bmp: bmp: invalid size 0x1"},
      {{.width = 2, .height = 1, .bits = 8, .colors_used = 200},
       "decoding bmp: bmp: truncated color table"},
      {{.width = 1, .height = 1, .bits = 16, .compression = 3, .masks = {0xf800}},
       "decoding bmp: bmp: truncated header"},
  };
  for (const auto& [bmp, want] : cases) {
    Decoded d = Decode(bmp.Bytes());
    ASSERT_FALSE(d.image) << want;
    EXPECT_EQ(d.format, "bmp");
    EXPECT_EQ(d.image.error().Message(), want);
  }
}

TEST(DecodePNG, PremultipliesAndReportsErrors) {
  Image straight = fixtures::Solid(3, 2, 255, 0, 0, 128);
  std::string png = *EncodePNG(straight);
  Image image = MustDecode(png);
  EXPECT_TRUE(image.premultiplied);
  EXPECT_EQ(At(image, 2, 1), (RGBA{128, 0, 0, 128}));

  std::string corrupt = png;
  corrupt[corrupt.size() - 20] ^= 0x55;  // inside the image data: the checksum fails
  Decoded d = Decode(corrupt);
  EXPECT_EQ(d.format, "png");
  ASSERT_FALSE(d.image);
  EXPECT_THAT(d.image.error().Message(), testing::StartsWith("decoding png: png: "));
}

TEST(DecodeFormats, RoundTrips) {
  const Image pattern = Pattern(24, 16);
  struct Case {
    std::string name;
    std::string bytes;
    int tolerance;  // the largest difference of any channel; -1 for lossy formats
  } cases[] = {
      {"png", *EncodePNG(pattern), 0},
      {"png quick", *EncodePNG(pattern, PNGEffort::kQuick), 0},
      {"tiff", fixtures::EncodeTIFF(pattern), 0},
      {"tiff big-endian lzw", fixtures::EncodeTIFF(pattern, {.big_endian = true, .compression = 5}),
       0},
      {"webp lossless", fixtures::EncodeWebP(pattern, true), 0},
      {"webp lossy", fixtures::EncodeWebP(pattern, false), -1},
      {"jpeg", fixtures::EncodeJPEG(pattern, {.quality = 100}), -1},
      {"jpeg progressive", fixtures::EncodeJPEG(pattern, {.quality = 100, .progressive = true}),
       -1},
      {"jpeg cmyk", fixtures::EncodeJPEG(pattern, {.quality = 100, .cmyk = true}), -1},
  };
  for (const auto& c : cases) {
    Image image = MustDecode(c.bytes);
    ASSERT_EQ(image.width, 24) << c.name;
    ASSERT_EQ(image.height, 16) << c.name;
    if (c.tolerance >= 0) {
      EXPECT_LE(MaxDiff(image, pattern), c.tolerance) << c.name;
    } else {
      // Chroma subsampling smears the hard red edges; on average the picture is the same.
      EXPECT_LT(MeanDiff(image, pattern), 8) << c.name;
    }
    EXPECT_FALSE(HasAlpha(image)) << c.name;
  }
}

TEST(DecodeFormats, AlphaComesBackPremultiplied) {
  Image straight = fixtures::Solid(4, 4, 200, 100, 0, 64);
  const RGBA want{50, 25, 0, 64};
  EXPECT_EQ(At(MustDecode(fixtures::EncodeTIFF(straight, {.alpha = true})), 1, 1), want);
  EXPECT_EQ(At(MustDecode(fixtures::EncodeWebP(straight, true)), 1, 1), want);
}

TEST(DecodeJPEG, GrayscaleBecomesRGB) {
  Image image = MustDecode(fixtures::EncodeJPEG(Pattern(16, 16), {.gray = true}));
  RGBA p = At(image, 8, 8);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  EXPECT_EQ(p[3], 255);
}

TEST(DecodeJPEG, TurnedUpright) {
  // Where the red block of the stored top-left corner ends up for each orientation.
  enum Corner { kTopLeft, kTopRight, kBottomRight, kBottomLeft };
  const std::pair<int, Corner> cases[] = {
      {0, kTopLeft}, {1, kTopLeft},  {2, kTopRight},    {3, kBottomRight}, {4, kBottomLeft},
      {5, kTopLeft}, {6, kTopRight}, {7, kBottomRight}, {8, kBottomLeft},  {9, kTopLeft}};
  for (const auto& [orientation, corner] : cases) {
    std::string jpeg = fixtures::EncodeJPEG(Pattern(80, 60), {.orientation = orientation});
    ASSERT_EQ(JPEGOrientation(jpeg), orientation >= 1 && orientation <= 8 ? orientation : 1);
    Image image = MustDecode(jpeg);
    const bool swapped = orientation >= 5 && orientation <= 8;
    ASSERT_EQ(image.width, swapped ? 60 : 80) << orientation;
    ASSERT_EQ(image.height, swapped ? 80 : 60) << orientation;
    const int x = corner == kTopRight || corner == kBottomRight ? image.width - 2 : 1;
    const int y = corner == kBottomLeft || corner == kBottomRight ? image.height - 2 : 1;
    RGBA p = At(image, x, y);
    EXPECT_TRUE(p[0] > 200 && p[1] < 60 && p[2] < 60) << "orientation " << orientation;
  }
}

TEST(DecodeTIFF, EveryOrientationComesOutUpright) {
  const Image stored = Pattern(9, 5);
  const int w = stored.width, h = stored.height;
  // Where the stored pixel (x, y) belongs once the image is upright.
  auto upright = [&](int orientation, int x, int y) -> std::pair<int, int> {
    switch (orientation) {
      case 2:
        return {w - 1 - x, y};
      case 3:
        return {w - 1 - x, h - 1 - y};
      case 4:
        return {x, h - 1 - y};
      case 5:
        return {y, x};
      case 6:
        return {h - 1 - y, x};
      case 7:
        return {h - 1 - y, w - 1 - x};
      case 8:
        return {y, w - 1 - x};
      default:
        return {x, y};
    }
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    Image image = MustDecode(
        fixtures::EncodeTIFF(stored, {.orientation = static_cast<uint16_t>(orientation)}));
    const bool swapped = orientation >= 5;
    ASSERT_EQ(image.width, swapped ? h : w);
    ASSERT_EQ(image.height, swapped ? w : h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        auto [ux, uy] = upright(orientation, x, y);
        ASSERT_EQ(At(image, ux, uy), At(stored, x, y)) << "stored pixel " << x << "," << y;
      }
    }
  }
}

TEST(DecodeWebP, AnimationGivesItsFirstFrameOnTheCanvas) {
  const std::string animated = fixtures::EncodeAnimatedWebP(
      10, 8,
      {{fixtures::Solid(6, 4, 255, 0, 0, 255), 2, 2}, {fixtures::Solid(10, 8, 0, 0, 255, 255)}});
  Image image = MustDecode(animated);
  ASSERT_EQ(image.width, 10);
  ASSERT_EQ(image.height, 8);
  for (auto [x, y] : {std::pair{2, 2}, {7, 5}, {4, 3}}) {
    EXPECT_EQ(At(image, x, y), (RGBA{255, 0, 0, 255})) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{0, 0}, {1, 2}, {8, 5}, {9, 7}}) {
    EXPECT_EQ(At(image, x, y), (RGBA{0, 0, 0, 0})) << x << "," << y;
  }
  auto size = Size(animated);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 10);

  // Cut inside the first frame's data.
  EXPECT_FALSE(Decode(animated.substr(0, animated.size() / 2)).image);
}

// A progressive file whose last scan is repeated again and again.
TEST(DecodeJPEG, EndlessScansAreRefused) {
  std::string jpeg = fixtures::EncodeJPEG(Pattern(16, 16), {.progressive = true});
  size_t last_scan = jpeg.rfind("\xFF\xDA");
  ASSERT_NE(last_scan, std::string::npos);
  std::string scan = jpeg.substr(last_scan, jpeg.size() - 2 - last_scan);
  std::string hostile = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < 600; ++i) hostile += scan;
  hostile += "\xFF\xD9";
  Decoded d = Decode(hostile);
  ASSERT_FALSE(d.image);
  EXPECT_EQ(d.image.error().Message(), "decoding jpeg: jpeg: more than 500 scans");
}

TEST(DecodeGIF, FirstFrameOnItsScreen) {
  const std::vector<uint32_t> palette = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  fixtures::GIFFrame first{
      .left = 1, .top = 1, .width = 2, .height = 2, .indices = {0, 1, 3, 2}, .transparent = 3};
  fixtures::GIFFrame second{.width = 4, .height = 3, .indices = std::vector<uint8_t>(12, 2)};
  Image image = MustDecode(fixtures::EncodeGIF(4, 3, palette, {first, second}));
  EXPECT_EQ(Pixels(image), (std::vector<RGBA>{kClear, kClear, kClear, kClear,  //
                                              kClear, kRed, kGreen, kClear,    //
                                              kClear, kClear, kBlue, kClear}));

  // Interlaced rows come in four passes; each row here has its own colour.
  fixtures::GIFFrame interlaced{.width = 1, .height = 10, .interlace = true};
  for (int y = 0; y < 10; ++y) interlaced.indices.push_back(static_cast<uint8_t>(y % 4));
  Image rows = MustDecode(fixtures::EncodeGIF(1, 10, palette, {interlaced}));
  for (int y = 0; y < 10; ++y) {
    uint32_t c = palette[y % 4];
    EXPECT_EQ(At(rows, 0, y), (RGBA{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255})) << y;
  }

  // A frame reaching past the screen is cut to it.
  fixtures::GIFFrame wide{.left = 1, .width = 3, .height = 1, .indices = {1, 1, 1}};
  EXPECT_EQ(Pixels(MustDecode(fixtures::EncodeGIF(2, 1, palette, {wide}))),
            (std::vector<RGBA>{kClear, kGreen}));
}

TEST(Decode, UnsupportedAndUnknown) {
  Decoded avif = Decode(
      "\0\0\0\x18"
      "ftypavif\0\0\0\0mif1avif"s);
  EXPECT_EQ(avif.format, "avif");
  ASSERT_FALSE(avif.image);
  EXPECT_TRUE(Is(avif.image.error(), ErrNotSupported));
  EXPECT_EQ(avif.image.error().Message(), "imaging: format not supported: decoding avif");

  Decoded heic = Decode(
      "\0\0\0\x18"
      "ftypheix\0\0\0\0mif1heic"s);
  EXPECT_EQ(heic.format, "heic");
  ASSERT_FALSE(heic.image);
  EXPECT_EQ(heic.image.error().Message(), "imaging: format not supported: heic");

  Decoded unknown = Decode("<svg width='1' height='1'/>");
  EXPECT_EQ(unknown.format, "");
  ASSERT_FALSE(unknown.image);
  EXPECT_TRUE(Is(unknown.image.error(), ErrUnknownFormat));
}

TEST(Decode, RefusesImagesBeyondTheCap) {
  std::string ihdr = "IHDR" + BE32(30000) + BE32(30000) + "\x08\x06\0\0\0"s;
  std::string png = "\x89PNG\r\n\x1a\n"s + BE32(13) + ihdr + BE32(CRC32(ihdr));
  std::string jpeg = fixtures::EncodeJPEG(Pattern(8, 8));
  size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\xff\x00\xff\x00"s);  // 65,280 x 65,280
  std::string gif =
      fixtures::EncodeGIF(8, 8, {0, 0xffffff}, {{.width = 1, .height = 1, .indices = {1}}});
  size_t desc = gif.find(',', 13 + 6);
  ASSERT_NE(desc, std::string::npos);
  gif.replace(desc + 5, 4, "\xff\xff\xff\xff");  // a 65,535 x 65,535 frame
  // Run-length data needs no bytes for the pixels it skips, so only the cap stops this one.
  BMP bmp{.width = 40000,
          .height = 40000,
          .bits = 8,
          .compression = 1,
          .palette = std::vector<uint32_t>(256),
          .pixels = "\0\1"s};
  // Width, length, strip offsets and strip byte counts, each one LONG.
  std::string tiff = "II*\0\x08\0\0\0\x04\0"s;
  for (auto [tag, value] : {std::pair{256u, 100000u}, {257u, 100000u}, {273u, 8u}, {279u, 1u}}) {
    tiff += LE16(tag) + LE16(4) + LE32(1) + LE32(value);
  }
  tiff += LE32(0);
  for (const std::string& data : {png, jpeg, gif, bmp.Bytes(), tiff}) {
    Decoded d = Decode(data);
    ASSERT_FALSE(d.image) << d.format;
    EXPECT_TRUE(Is(d.image.error(), ErrTooLarge)) << d.format << ": " << d.image.error().Message();
  }
}

// The most bytes held at once by allocations made between Start and Stop, counted through the
// address sanitizer's allocation hooks (which also see what the C libraries allocate).
class PeakAllocation {
 public:
  static bool Available() {
#ifdef __SANITIZE_ADDRESS__
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
#else
    return false;
#endif
  }
  void Start() {
    Available();
    current_ = 0;
    peak_ = 0;
    counting_ = true;
  }
  int64_t Stop() {
    counting_ = false;
    return peak_;
  }

 private:
#ifdef __SANITIZE_ADDRESS__
  static void OnMalloc(const volatile void*, size_t size) {
    if (!counting_) return;
    int64_t now = current_ += static_cast<int64_t>(size);
    for (int64_t peak = peak_; now > peak && !peak_.compare_exchange_weak(peak, now);) {
    }
  }
  static void OnFree(const volatile void* p) {
    if (counting_ && p != nullptr)
      current_ -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
  }
#endif
  static inline std::atomic<bool> counting_ = false;
  static inline std::atomic<int64_t> current_ = 0, peak_ = 0;
};

constexpr int64_t kMiB = int64_t{1} << 20;

// Files of a few bytes whose headers claim a huge image.
std::string PNGClaiming(uint32_t width, uint32_t height) {
  std::string ihdr = "IHDR" + BE32(width) + BE32(height) + "\x08\x06\0\0\0"s;
  std::string idat = "IDAT"s;
  return "\x89PNG\r\n\x1a\n"s + BE32(13) + ihdr + BE32(CRC32(ihdr)) + BE32(0) + idat +
         BE32(CRC32(idat));
}
std::string JPEGClaiming(uint32_t width, uint32_t height, bool progressive, int orientation) {
  std::string jpeg = fixtures::EncodeJPEG(Pattern(16, 16),
                                          {.orientation = orientation, .progressive = progressive});
  size_t sof = jpeg.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4,
               {static_cast<char>(height >> 8), static_cast<char>(height),
                static_cast<char>(width >> 8), static_cast<char>(width)});
  // The data ends soon after the first scan begins.
  size_t sos = jpeg.find("\xFF\xDA");
  EXPECT_NE(sos, std::string::npos);
  return jpeg.substr(0, sos + 24);
}
// The strip byte count claims the whole image unless `strip_bytes` is given.
std::string TIFFClaiming(uint32_t width, uint32_t height, uint16_t orientation,
                         uint32_t strip_bytes = 0) {
  const std::pair<uint32_t, uint32_t> fields[] = {
      {256, width},       {257, height}, {258, 8},
      {259, 1},           {262, 1},      {273, 8},
      {274, orientation}, {278, height}, {279, strip_bytes > 0 ? strip_bytes : width * height}};
  std::string tiff = "II*\0\x08\0\0\0"s + LE16(std::size(fields));
  for (auto [tag, value] : fields) tiff += LE16(tag) + LE16(4) + LE32(1) + LE32(value);
  return tiff + LE32(0) + std::string(64, '\x80');
}
std::string WebPClaiming(uint32_t width, uint32_t height, bool animated) {
  std::string chunk;
  if (animated) {
    chunk = "VP8X"s + LE32(10) + "\x02\0\0\0"s + LE32(width - 1).substr(0, 3) +
            LE32(height - 1).substr(0, 3) + "ANIM"s + LE32(6) + std::string(6, '\0');
  } else {
    chunk = "VP8L"s + LE32(5) + "\x2f" + LE32((width - 1) | (height - 1) << 14 | 1u << 28);
  }
  return "RIFF"s + LE32(static_cast<uint32_t>(4 + chunk.size() + 100)) + "WEBP" + chunk;
}
std::string GIFClaiming(uint16_t screen_width, uint16_t screen_height, uint16_t frame_width,
                        uint16_t frame_height) {
  std::string gif =
      fixtures::EncodeGIF(1, 1, {0, 0xffffff}, {{.width = 1, .height = 1, .indices = {1}}});
  gif.replace(6, 4, LE16(screen_width) + LE16(screen_height));
  size_t desc = gif.find(',', 13 + 6);
  EXPECT_NE(desc, std::string::npos);
  gif.replace(desc + 5, 4, LE16(frame_width) + LE16(frame_height));
  return gif;
}
BMP RLEClaiming(int32_t width, int32_t height) {
  return {.width = width,
          .height = height,
          .bits = 8,
          .compression = 1,
          .palette = std::vector<uint32_t>(256),
          .pixels = "\0\1"s};
}

// The two bombs found among real hostile files: a run-length BMP and a GIF that claim
// 16384 x 32768 pixels (2 GiB of canvas) and hold next to nothing.
TEST(Decode, BombsAreRefusedBeforeTheirCanvas) {
  const std::string bmp = RLEClaiming(16384, 32768).Bytes();
  const std::string gif = GIFClaiming(16384, 32768, 1, 1);
  ASSERT_EQ(bmp.size(), 1080u);
  ASSERT_EQ(gif.size(), 35u);
  const std::pair<std::string, std::string> cases[] = {
      {bmp,
       "decoding bmp: imaging: image too large: 16384x32768 pixels from 0 bytes of image data"},
      {gif,
       "decoding gif: gif: logical screen 16384x32768 is more than 16 times its first frame 1x1"},
  };
  PeakAllocation peak;
  for (const auto& [data, want] : cases) {
    for (int limit : {0, 256}) {
      peak.Start();
      Decoded d = DecodeFit(data, limit);
      const int64_t bytes = peak.Stop();
      ASSERT_FALSE(d.image) << want;
      EXPECT_EQ(d.image.error().Message(), want);
      if (PeakAllocation::Available()) {
        EXPECT_LT(bytes, kMiB) << want;
      }
    }
  }
  // A screen up to 16 times its first frame is made.
  const std::vector<uint32_t> palette = {0xff0000, 0};
  Image image = MustDecode(fixtures::EncodeGIF(
      8, 8, palette, {{.left = 2, .top = 2, .width = 2, .height = 2, .indices = {0, 0, 0, 0}}}));
  EXPECT_EQ(At(image, 2, 2), kRed);
  EXPECT_EQ(At(image, 0, 0), kClear);
}

// Rows one at a time, at full size or fitted, are the rows of the whole decode, and never the
// whole image at once.
TEST(DecodeJPEGRows, GivesTheWholeDecodesRowsWithoutHoldingThem) {
  const Image pattern = Pattern(1200, 900);
  const std::pair<const char*, fixtures::JPEGOptions> cases[] = {
      {"colour", {}},
      {"grey", {.gray = true}},
      {"cmyk", {.cmyk = true}},
      {"progressive", {.progressive = true}},
      {"restarts, full chroma", {.chroma = fixtures::JPEGOptions::k444, .restart_rows = 2}},
  };
  PeakAllocation peak;
  for (const auto& [name, options] : cases) {
    const std::string jpeg = fixtures::EncodeJPEG(pattern, options);
    for (int limit : {0, 1000, 500, 150}) {
      SCOPED_TRACE(::testing::Message() << name << ", limit " << limit);
      Decoded decoded = DecodeFit(jpeg, limit);
      ASSERT_TRUE(decoded.image);
      const Image& whole = *decoded.image;
      int width = 0, height = 0, y = 0, differing = 0;
      peak.Start();
      Result<void> done = DecodeJPEGRows(
          jpeg, limit,
          [&](int w, int h) {
            width = w;
            height = h;
            return true;
          },
          [&](const uint8_t* row) {
            if (y < whole.height && !std::equal(row, row + 4 * size_t(whole.width), whole.Row(y))) {
              ++differing;
            }
            ++y;
            return true;
          });
      const int64_t bytes = peak.Stop();
      ASSERT_TRUE(done) << done.error().Message();
      EXPECT_EQ(width, whole.width);
      EXPECT_EQ(height, whole.height);
      EXPECT_EQ(y, whole.height);
      EXPECT_EQ(differing, 0);
      // A quarter of the full decode; only a progressive file's coefficients come near it.
      if (PeakAllocation::Available() && !options.progressive) {
        EXPECT_LT(bytes, int64_t{pattern.width} * pattern.height);
      }
    }
  }
}

TEST(DecodeJPEGRows, StopsWhenAskedAndFailsAsDecodeDoes) {
  const std::string jpeg = fixtures::EncodeJPEG(Pattern(64, 48));
  int rows = 0;
  auto begin = [](int, int) { return true; };
  EXPECT_TRUE(DecodeJPEGRows(jpeg, 0, begin, [&](const uint8_t*) { return ++rows < 3; }));
  EXPECT_EQ(rows, 3);
  rows = 0;
  EXPECT_TRUE(DecodeJPEGRows(
      jpeg, 0, [](int, int) { return false; }, [&](const uint8_t*) { return ++rows > 0; }));
  EXPECT_EQ(rows, 0);

  const std::string cut = jpeg.substr(0, jpeg.size() / 2);
  Decoded whole = Decode(cut);
  ASSERT_FALSE(whole.image);
  Result<void> done = DecodeJPEGRows(cut, 0, begin, [](const uint8_t*) { return true; });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Message(), whole.image.error().Message());
}

// Whatever size a file with a few bytes of image data claims, no decode of it allocates more
// than 256 MiB in all: the canvas, the library's own buffers and the turned or fitted copy.
TEST(Decode, LittleImageDataNeverAllocatesMuch) {
  if (!PeakAllocation::Available()) GTEST_SKIP() << "needs the address sanitizer's hooks";
  struct Case {
    std::string name;
    std::string data;
    bool decodes = false;  // run-length data may leave the canvas transparent
  };
  std::vector<Case> cases;
  for (uint32_t side : {3000u, 5000u, 7000u, 16384u}) {
    const std::string n = std::to_string(side);
    const uint16_t s16 = static_cast<uint16_t>(side);
    cases.push_back({"png " + n, PNGClaiming(side, side)});
    cases.push_back({"jpeg " + n, JPEGClaiming(side, side, false, 0)});
    cases.push_back({"jpeg turned " + n, JPEGClaiming(side, side, false, 6)});
    cases.push_back({"jpeg progressive " + n, JPEGClaiming(side, side, true, 0)});
    cases.push_back({"tiff " + n, TIFFClaiming(side, side, 1)});
    cases.push_back({"tiff turned " + n, TIFFClaiming(side, side, 8)});
    cases.push_back({"webp lossless " + n, WebPClaiming(side, side, false)});
    cases.push_back({"webp animated " + n, WebPClaiming(side, side, true)});
    cases.push_back({"gif " + n, GIFClaiming(s16, s16, s16, s16)});
    cases.push_back(
        {"bmp rle " + n, RLEClaiming(side, side).Bytes(), side * side * 4 < 240 * kMiB});
  }
  PeakAllocation peak;
  for (const Case& c : cases) {
    for (int limit : {0, 256}) {
      peak.Start();
      Decoded d = DecodeFit(c.data, limit);
      const int64_t bytes = peak.Stop();
      EXPECT_EQ(d.image.has_value(), c.decodes) << c.name << " fitted to " << limit;
      EXPECT_LE(bytes, 256 * kMiB) << c.name << " fitted to " << limit << ": "
                                   << (d.image ? "decoded" : d.image.error().Message());
    }
  }
}

// Padding a bomb with chunks, comments or bytes that are not pixel data buys it no canvas: each is
// refused before anything large is allocated.
TEST(Decode, PaddedBombsAreRefused) {
  const std::string padding(kMiB, 'x');
  auto chunk = [](std::string type, const std::string& data) {
    std::string body = type + data;
    return BE32(static_cast<uint32_t>(data.size())) + body + BE32(CRC32(body));
  };
  // A real 1-bit 16384 x 32768 page of white, with a text chunk after its header.
  std::string png = fixtures::EncodeBilevelPNG(16384, 32768, [](int, uint8_t*) {});
  png.insert(33, chunk("tEXt", "Comment\0"s + padding));
  // A 4096 x 8192 first frame on a 16384 x 32768 screen, after a comment.
  std::string gif = GIFClaiming(16384, 32768, 4096, 8192);
  std::string comment = "\x21\xfe"s;
  for (size_t at = 0; at < padding.size(); at += 255) {
    const std::string block = padding.substr(at, 255);
    comment += static_cast<char>(block.size()) + block;
  }
  gif.insert(gif.find(',', 13 + 6), comment + '\0');
  // A strip of 64 bytes, and a megabyte after it.
  const std::string tiff = TIFFClaiming(16384, 32768, 1, 64) + padding;
  // An end of bitmap, and a megabyte after it.
  BMP bmp = RLEClaiming(16384, 32768);
  bmp.pixels += padding;
  const std::pair<std::string, std::string> cases[] = {
      {"png", png}, {"gif", gif}, {"tiff", tiff}, {"bmp", bmp.Bytes()}};
  PeakAllocation peak;
  for (const auto& [name, data] : cases) {
    ASSERT_GT(data.size(), kMiB) << name;
    for (int limit : {0, 256}) {
      peak.Start();
      Decoded d = DecodeFit(data, limit);
      const int64_t bytes = peak.Stop();
      ASSERT_FALSE(d.image) << name;
      EXPECT_TRUE(Is(d.image.error(), ErrTooLarge)) << name << ": " << d.image.error().Message();
      if (PeakAllocation::Available()) {
        EXPECT_LT(bytes, 8 * kMiB) << name;
      }
    }
  }
}

// Padding inside the image data itself: stretches the decoder reads that make no pixels.

// `bytes` of empty stored Deflate blocks: a block header, then a length of 0 and its complement.
std::string EmptyStoredBlocks(size_t bytes) {
  std::string out;
  while (out.size() + 5 <= bytes) out += "\0\0\0\xff\xff"s;
  return out;
}
// A zlib stream with `padding` right after its two header bytes, before the first block.
std::string PaddedZlib(const std::string& zlib, const std::string& padding) {
  return zlib.substr(0, 2) + padding + zlib.substr(2);
}
std::string PNGChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return BE32(static_cast<uint32_t>(data.size())) + body + BE32(CRC32(body));
}
// A PNG with the header of `png` and its image data's zlib stream passed through `change`.
std::string PNGWithData(const std::string& png,
                        const std::function<std::string(const std::string&)>& change) {
  std::string zlib;
  for (size_t at = 8; at + 8 <= png.size();) {
    const size_t length =
        static_cast<uint8_t>(png[at]) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
        static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]);
    if (png.compare(at + 4, 4, "IDAT") == 0) zlib += png.substr(at + 8, length);
    at += 12 + length;
  }
  return png.substr(0, 33) + PNGChunk("IDAT", change(zlib)) + PNGChunk("IEND", "");
}

// A GIF whose first frame's LZW codes are passed through `change` and blocked again.
std::string GIFWithCodes(const std::string& gif,
                         const std::function<std::string(const std::string&, int)>& change) {
  const size_t desc = gif.find(',', 13 + 6);
  EXPECT_NE(desc, std::string::npos);
  const int code_size = static_cast<uint8_t>(gif[desc + 10]);
  std::string codes;
  size_t at = desc + 11;
  for (; static_cast<uint8_t>(gif[at]) != 0; at += 1 + static_cast<uint8_t>(gif[at])) {
    codes += gif.substr(at + 1, static_cast<uint8_t>(gif[at]));
  }
  codes = change(codes, code_size);
  std::string blocks;
  for (size_t k = 0; k < codes.size(); k += 255) {
    const std::string block = codes.substr(k, 255);
    blocks += static_cast<char>(block.size()) + block;
  }
  return gif.substr(0, desc + 11) + blocks + gif.substr(at);
}
// `count` clear codes of a GIF whose LZW code size is `code_size`, packed from the lowest bit as
// the codes are (count × width bits, a whole number of bytes when `count` is a multiple of 8).
std::string ClearCodes(size_t count, int code_size) {
  std::string out;
  uint64_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < count; ++i) {
    buffer |= uint64_t{1} << code_size << bits;
    for (bits += code_size + 1; bits >= 8; bits -= 8, buffer >>= 8) {
      out += static_cast<char>(buffer & 0xff);
    }
  }
  return out;
}
// `bytes` of sub-block payload that the frame's codes never reach.
std::string Junk(size_t bytes) { return std::string(bytes, 'x'); }

// A 1-bit TIFF of one Deflate strip (0 is white).
std::string DeflateTIFF(uint32_t width, uint32_t height, const std::string& zlib) {
  constexpr uint32_t kFields = 9, kData = 8 + 2 + kFields * 12 + 4;
  const std::pair<uint32_t, uint32_t> fields[kFields] = {
      {256, width}, {257, height}, {258, 1},
      {259, 8},     {262, 0},      {273, kData},
      {277, 1},     {278, height}, {279, static_cast<uint32_t>(zlib.size())}};
  std::string tiff = "II*\0\x08\0\0\0"s + LE16(kFields);
  for (auto [tag, value] : fields) tiff += LE16(tag) + LE16(4) + LE32(1) + LE32(value);
  return tiff + LE32(0) + zlib;
}
// `raw` compressed by Deflate and flushed, then `junk` bytes in stored blocks and an empty last
// block: a zlib stream that goes on past what it was made from.
std::string ZlibThenJunk(const std::string& raw, size_t junk) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  std::string out(deflateBound(&z, raw.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);  // ends on a byte boundary, no last block yet
  out.resize(z.total_out);
  deflateEnd(&z);
  uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()),
                        static_cast<uInt>(raw.size()));
  for (size_t at = 0; at < junk; at += 65535) {
    const std::string block(std::min<size_t>(65535, junk - at), 'x');
    const uint32_t n = static_cast<uint32_t>(block.size());
    out += '\0' + LE16(n) + LE16(~n & 0xffff) + block;
    check = adler32(check, reinterpret_cast<const Bytef*>(block.data()), n);
  }
  return out + "\x01\0\0\xff\xff"s + BE32(static_cast<uint32_t>(check));
}

// An 8-bit grey TIFF of 16384 x 32768 whose `strips` strips all hold the one strip of data that
// follows the directory, then `tail`.
std::string RepeatedStripTIFF(uint32_t strips, const std::string& strip, const std::string& tail) {
  constexpr uint32_t kFields = 8, kArrays = 8 + 2 + kFields * 12 + 4;
  const uint32_t size = static_cast<uint32_t>(strip.size());
  const uint32_t data = strips == 1 ? kArrays : kArrays + 8 * strips;
  // A single offset or byte count is held in its entry, more in arrays after the directory.
  const std::tuple<uint32_t, uint32_t, uint32_t> fields[kFields] = {
      {256, 1, 16384},
      {257, 1, 32768},
      {258, 1, 8},
      {259, 1, 1},
      {262, 1, 1},
      {273, strips, strips == 1 ? data : kArrays},
      {278, 1, 32768 / strips},
      {279, strips, strips == 1 ? size : kArrays + 4 * strips}};
  std::string tiff = "II*\0\x08\0\0\0"s + LE16(kFields);
  for (auto [tag, count, value] : fields) tiff += LE16(tag) + LE16(4) + LE32(count) + LE32(value);
  tiff += LE32(0);
  for (uint32_t k = 0; strips > 1 && k < strips; ++k) tiff += LE32(data);
  for (uint32_t k = 0; strips > 1 && k < strips; ++k) tiff += LE32(size);
  return tiff + strip + tail;
}
std::string Zlib(const std::string& raw) {
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// A megabyte of codes that make nothing, inside the image data the budget counts, buys nothing:
// the padded file is refused with the same words as the file without it, before anything large
// is allocated.
TEST(Decode, PaddingInsideTheImageDataBuysNothing) {
  const std::string white_png = fixtures::EncodeBilevelPNG(16384, 32768, [](int, uint8_t*) {});
  // A 4096 x 8192 frame of one colour on a screen 16 times its size.
  const std::string gif = fixtures::EncodeGIF(
      16384, 32768, {0xffffff, 0},
      {{.width = 4096, .height = 8192, .indices = std::vector<uint8_t>(4096 * 8192, 0)}});
  const std::string white_bits(size_t{16384} / 8 * 32768, '\0');
  const std::string white_strip = Zlib(white_bits);
  // The white PNG's rows: a filter byte, then 2048 bytes of 1 bits (white).
  std::string white_rows;
  for (int y = 0; y < 32768; ++y) white_rows += '\0' + std::string(2048, '\xff');
  const std::string strip(64 * 1024, '\x55');
  BMP null_deltas = RLEClaiming(16384, 32768);
  null_deltas.pixels.clear();
  for (int i = 0; i < 262144; ++i) null_deltas.pixels += "\0\2\0\0"s;
  null_deltas.pixels += "\0\1"s;
  struct Case {
    std::string name, plain, padded;
  };
  const Case cases[] = {
      {"png with empty stored blocks", white_png,
       PNGWithData(white_png,
                   [&](const std::string& z) { return PaddedZlib(z, EmptyStoredBlocks(kMiB)); })},
      {"gif with junk sub-blocks after its end code", gif,
       GIFWithCodes(gif, [](const std::string& c, int) { return c + Junk(kMiB); })},
      {"gif opening with clear codes", gif,
       GIFWithCodes(gif, [](const std::string& c,
                            int size) { return ClearCodes(8 * (kMiB / (size + 1)), size) + c; })},
      {"1-bit tiff strip with empty stored blocks", DeflateTIFF(16384, 32768, white_strip),
       DeflateTIFF(16384, 32768, PaddedZlib(white_strip, EmptyStoredBlocks(kMiB)))},
      {"rle8 bmp of null deltas", RLEClaiming(16384, 32768).Bytes(), null_deltas.Bytes()},
      {"tiff whose strips all hold one strip's bytes", RepeatedStripTIFF(1, strip, ""),
       RepeatedStripTIFF(64, strip, Junk(kMiB))},
      {"png whose stream goes on past its rows",
       PNGWithData(white_png, [&](const std::string&) { return ZlibThenJunk(white_rows, 0); }),
       PNGWithData(white_png, [&](const std::string&) { return ZlibThenJunk(white_rows, kMiB); })},
      {"1-bit tiff strip whose stream goes on past its rows",
       DeflateTIFF(16384, 32768, ZlibThenJunk(white_bits, 0)),
       DeflateTIFF(16384, 32768, ZlibThenJunk(white_bits, kMiB))},
  };
  PeakAllocation peak;
  for (const Case& c : cases) {
    ASSERT_GE(c.padded.size(), kMiB) << c.name;
    Decoded plain = Decode(c.plain);
    ASSERT_FALSE(plain.image) << c.name;
    for (int limit : {0, 256}) {
      peak.Start();
      Decoded d = DecodeFit(c.padded, limit);
      const int64_t bytes = peak.Stop();
      ASSERT_FALSE(d.image) << c.name;
      EXPECT_TRUE(Is(d.image.error(), ErrTooLarge)) << c.name << ": " << d.image.error().Message();
      EXPECT_EQ(d.image.error().Message(), plain.image.error().Message()) << c.name;
      if (PeakAllocation::Available()) {
        EXPECT_LT(bytes, 8 * kMiB) << c.name;
      }
    }
  }
}

// Codes that make pixels count in full, whatever their coding: stored Deflate blocks, LZW codes
// of every width, literal and repeated run-length codes. Each file here holds little real data
// under a header that claims 16384 x 32768 pixels, so it is refused, and the refusal names how
// much of its data counted.
TEST(Decode, ImageDataThatMakesPixelsCountsInFull) {
  auto counted = [](const std::string& data) -> int64_t {
    Decoded d = Decode(data);
    EXPECT_FALSE(d.image) << d.format;
    if (d.image) return -1;
    const std::string text = d.image.error().Message();
    EXPECT_TRUE(Is(d.image.error(), ErrTooLarge)) << text;
    const size_t from = text.rfind(" from ");
    return from == std::string::npos ? -1 : std::stoll(text.substr(from + 6));
  };
  uint32_t seed = 1;
  auto noise = [&](size_t bytes, int values) {
    std::string out(bytes, '\0');
    for (char& c : out) c = static_cast<char>(((seed = seed * 1103515245 + 12345) >> 16) % values);
    return out;
  };

  // A zlib stream of stored blocks (level 0) counts every byte they hold.
  const std::string rows = noise(128 * 1024, 256);
  uLongf size = compressBound(rows.size());
  std::string stored(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(stored.data()), &size,
                      reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 0),
            Z_OK);
  stored.resize(size);
  const std::string ihdr = "IHDR" + BE32(16384) + BE32(32768) + "\x01\0\0\0\0"s;
  const std::string png = "\x89PNG\r\n\x1a\n"s + BE32(13) + ihdr + BE32(CRC32(ihdr)) +
                          PNGChunk("IDAT", stored) + PNGChunk("IEND", "");
  EXPECT_EQ(counted(png), static_cast<int64_t>(rows.size()));

  // Deflate's own coding of noise: blocks that make about as much as they take.
  const std::string strip = Zlib(rows);
  EXPECT_GE(counted(DeflateTIFF(16384, 32768, strip)), static_cast<int64_t>(strip.size()) - 64);

  // Noise of 2 and of 256 colours: codes from 3 and from 9 bits wide up to 12. Every code makes
  // at least one pixel, so at least 8 of every 12 bits count.
  for (int colors : {2, 256}) {
    const std::string pixels = noise(512 * 512, colors);
    const std::string gif = GIFWithCodes(
        fixtures::EncodeGIF(512, 512, std::vector<uint32_t>(static_cast<size_t>(colors)),
                            {{.width = 512,
                              .height = 512,
                              .indices = std::vector<uint8_t>(pixels.begin(), pixels.end())}}),
        [&](const std::string& codes, int) {
          size = codes.size();
          return codes;
        });
    // The same codes read as the first rows of a frame of 16384 x 32768.
    std::string claiming = gif;
    claiming.replace(6, 4, LE16(16384) + LE16(32768));
    claiming.replace(claiming.find(',', 13 + 6) + 5, 4, LE16(16384) + LE16(32768));
    const int64_t got = counted(claiming);
    EXPECT_GE(got, static_cast<int64_t>(size) * 8 / 12) << colors << " colours";
    EXPECT_LE(got, static_cast<int64_t>(size)) << colors << " colours";
  }

  // Literal runs of 254 pixels and repeated runs of 255, one row each.
  BMP bmp = RLEClaiming(16384, 32768);
  bmp.pixels.clear();
  int64_t want = 0;
  for (int y = 0; y < 512; ++y) {
    bmp.pixels += "\0\xfe"s + noise(254, 256) + "\xff\x07\0\0"s;
    want += 254 + 2;
  }
  bmp.pixels += "\0\1"s;
  EXPECT_EQ(counted(bmp.Bytes()), want);
}

// Scanned pages compress far better than photographs, and every pixel of them is still there.
TEST(Decode, ScannedPagesDecode) {
  struct Scan {
    std::string name;
    int width, height, dpi;
    bool png;
    uint16_t orientation;
  };
  const Scan scans[] = {
      {"A4 at 600 dpi, turned", 4961, 7016, 600, false, 6},
      {"A3 at 600 dpi", 7016, 9921, 600, false, 0},
      {"A4 at 1200 dpi", 9922, 14032, 1200, false, 0},
      {"A3 at 600 dpi, PNG", 7016, 9921, 600, true, 0},
  };
  for (const Scan& scan : scans) {
    const fixtures::InkRows ink = fixtures::TextPage(scan.width, scan.dpi);
    const std::string data =
        scan.png ? fixtures::EncodeBilevelPNG(scan.width, scan.height, ink)
                 : fixtures::EncodeBilevelTIFF(scan.width, scan.height, ink, scan.orientation);
    Decoded d = Decode(data);
    ASSERT_TRUE(d.image) << scan.name << " (" << data.size()
                         << " bytes): " << d.image.error().Message();
    const Image& image = *d.image;
    const bool turned = scan.orientation == 6;
    ASSERT_EQ(image.width, turned ? scan.height : scan.width) << scan.name;
    ASSERT_EQ(image.height, turned ? scan.width : scan.height) << scan.name;
    // Every 7th pixel of every 13th row, against the page as drawn.
    int64_t wrong = 0, inked = 0;
    for (int y = 0; y < scan.height; y += 13) {
      for (int x = 0; x < scan.width; x += 7) {
        const bool black = fixtures::TextPageInk(scan.width, scan.dpi, x, y);
        // Turned a quarter clockwise: the source's (x, y) lands at (height - 1 - y, x).
        const RGBA got = turned ? At(image, scan.height - 1 - y, x) : At(image, x, y);
        wrong += got != (black ? kBlack : kWhite);
        inked += black;
      }
    }
    EXPECT_EQ(wrong, 0) << scan.name;
    EXPECT_GT(inked, 10000) << scan.name;
  }
}

TEST(DecodeJPEG, PhotoTakenSidewaysDecodesUpright) {
  const std::string jpeg =
      fixtures::EncodeJPEG(Pattern(4000, 3000), {.quality = 50, .orientation = 6});
  // Within the budget of a file under 1 MiB, turning included.
  ASSERT_LT(jpeg.size(), size_t{1} << 20);
  PeakAllocation peak;
  peak.Start();
  Image image = MustDecode(jpeg);
  const int64_t bytes = peak.Stop();
  EXPECT_EQ(image.width, 3000);
  EXPECT_EQ(image.height, 4000);
  if (PeakAllocation::Available()) {
    EXPECT_GE(bytes, 2 * 4000 * 3000 * 4);
    EXPECT_LE(bytes, 256 * kMiB);
  }
}

TEST(Decode, LibrariesStayQuietOnBadInput) {
  std::string tiff = fixtures::EncodeTIFF(Pattern(8, 8));
  std::string jpeg = fixtures::EncodeJPEG(Pattern(8, 8));
  testing::internal::CaptureStderr();
  Decoded t = Decode(tiff.substr(0, tiff.size() / 2));
  Decoded j = Decode(jpeg.substr(0, jpeg.size() / 2));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(t.image);
  EXPECT_FALSE(j.image);
  EXPECT_THAT(t.image.error().Message(), testing::StartsWith("decoding tiff: tiff: "));
  EXPECT_EQ(err, "");
}

// Every prefix of a small file of each format, and the file with each byte changed, gives an
// image or an error: never a crash, a hang or an error from a sanitizer.
TEST(Decode, DamagedFilesNeverCrash) {
  const Image pattern = Pattern(9, 7);
  const std::vector<uint32_t> palette = {0xff0000, 0x00ff00};
  BMP rle{.width = 4,
          .height = 2,
          .bits = 8,
          .compression = 1,
          .colors_used = 2,
          .palette = palette,
          .pixels = "\x02\x00\x02\x01\x00\x00\x00\x03\x01\x00\x01\x00\x01\x00\x00\x01"s};
  BMP fields{.header = 40,
             .width = 3,
             .height = 2,
             .bits = 32,
             .compression = 3,
             .masks = {0xff0000, 0xff00, 0xff},
             .pixels = std::string(24, '\x7f')};
  const std::string files[] = {
      *EncodePNG(pattern),
      fixtures::EncodeJPEG(pattern, {.orientation = 6}),
      fixtures::EncodeJPEG(pattern, {.progressive = true}),
      fixtures::EncodeGIF(9, 7, {0, 0xffffff},
                          {{.left = 2,
                            .top = 1,
                            .width = 5,
                            .height = 5,
                            .indices = std::vector<uint8_t>(25, 1),
                            .transparent = 0,
                            .interlace = true}}),
      fixtures::EncodeTIFF(pattern, {.compression = 5}),
      fixtures::EncodeWebP(pattern, true),
      fixtures::EncodeWebP(pattern, false),
      rle.Bytes(),
      fields.Bytes(),
  };
  for (const std::string& file : files) {
    for (size_t n = 0; n <= file.size(); ++n) {
      std::string_view prefix(file.data(), n);
      (void)Size(prefix);
      (void)Decode(prefix);
      (void)DecodeFit(prefix, 4);
    }
    for (size_t i = 0; i < file.size(); ++i) {
      std::string changed = file;
      changed[i] = static_cast<char>(changed[i] ^ 0xff);
      (void)Size(changed);
      Decoded d = Decode(changed);
      if (d.image) {
        EXPECT_EQ(d.image->pix.size(), size_t(d.image->width) * d.image->height * 4);
      }
    }
  }
}

TEST(DecodeFit, MatchesDecodeThenFit) {
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"jpeg", fixtures::EncodeJPEG(Pattern(2000, 1500))},
      {"jpeg sideways", fixtures::EncodeJPEG(Pattern(1999, 1001), {.orientation = 8})},
      {"jpeg just above the limit", fixtures::EncodeJPEG(Pattern(300, 260))},
      {"png", *EncodePNG(Pattern(600, 400))},
  };
  for (const auto& c : cases) {
    Decoded direct = DecodeFit(c.bytes, 256);
    ASSERT_TRUE(direct.image) << c.name;
    Image full = Fit(MustDecode(c.bytes), 256);
    ASSERT_EQ(direct.image->width, full.width) << c.name;
    ASSERT_EQ(direct.image->height, full.height) << c.name;
    EXPECT_LT(MeanDiff(*direct.image, full), 2.0) << c.name;
    if (c.name == "png") {
      EXPECT_EQ(MaxDiff(*direct.image, full), 0);
    }
  }
  // Small enough already: the image as decoded.
  std::string small = fixtures::EncodeJPEG(Pattern(200, 100));
  Decoded d = DecodeFit(small, 256);
  ASSERT_TRUE(d.image);
  EXPECT_EQ(MaxDiff(*d.image, MustDecode(small)), 0);
}

// A fitted decode streams the decoded rows into the resize: a photo cut short anywhere fails as
// the whole decode does, never with a picture made of what was there.
TEST(DecodeFit, APhotoCutShortFailsAsItsWholeDecodeDoes) {
  const std::string photo = fixtures::EncodeJPEG(Pattern(2000, 1500));
  for (double kept : {0.3, 0.9, 0.999}) {
    const std::string cut = photo.substr(0, static_cast<size_t>(photo.size() * kept));
    Decoded whole = Decode(cut);
    Decoded fitted = DecodeFit(cut, 1900);  // decoded at full scale, then resized
    Decoded scaled = DecodeFit(cut, 256);   // decoded at a reduced scale, then resized
    ASSERT_FALSE(whole.image) << kept;
    for (const Decoded* d : {&fitted, &scaled}) {
      ASSERT_FALSE(d->image) << kept;
      EXPECT_EQ(d->image.error().Message(), whole.image.error().Message()) << kept;
    }
  }
}

// At 1/8 a progressive file is read only up to its last DC scan: its pixels are those of the same
// picture written in one scan, which holds the same coefficients, for every colour layout.
TEST(DecodeFit, ProgressiveAtAnEighthMatchesTheSameFileInOneScan) {
  using Chroma = fixtures::JPEGOptions::Chroma;
  const Image pattern = Pattern(2100, 1400);
  struct Case {
    std::string name;
    fixtures::JPEGOptions options;
  } cases[] = {
      {"4:2:0", {.quality = 90}},
      {"4:2:2", {.quality = 97, .chroma = Chroma::k422}},
      {"4:4:4", {.quality = 99, .chroma = Chroma::k444}},
      {"gray", {.gray = true}},
      {"cmyk", {.cmyk = true}},
  };
  for (auto c : cases) {
    const std::string baseline = fixtures::EncodeJPEG(pattern, c.options);
    c.options.progressive = true;
    const std::string progressive = fixtures::EncodeJPEG(pattern, c.options);
    for (int limit : {262, 300, 600, 0}) {  // 1/8 (also after the fit), 2/8, 3/8, and whole
      Decoded a = DecodeFit(progressive, limit), b = DecodeFit(baseline, limit);
      ASSERT_TRUE(a.image) << c.name << " " << limit;
      ASSERT_TRUE(b.image) << c.name << " " << limit;
      EXPECT_EQ(a.image->width, b.image->width) << c.name << " " << limit;
      EXPECT_EQ(MaxDiff(*a.image, *b.image), 0) << c.name << " " << limit;
    }
  }
}

// A progressive file keeps every coefficient until its last scan: when a header claims more of
// them than its few bytes of data pay for, the decode is refused before they are allocated.
TEST(DecodeFit, ProgressiveCoefficientsBeyondTheBudgetAreRefused) {
  const std::string jpeg = JPEGClaiming(16384, 16384, true, 0);
  PeakAllocation peak;
  peak.Start();
  Decoded d = DecodeFit(jpeg, 256);
  const int64_t bytes = peak.Stop();
  ASSERT_FALSE(d.image);
  EXPECT_TRUE(Is(d.image.error(), ErrTooLarge)) << d.image.error().Message();
  if (PeakAllocation::Available()) {
    EXPECT_LT(bytes, 8 * kMiB);
  }
}

// The first scan's end: just past the header of the second scan (markers are never stuffed, so
// the first two 0xFF 0xDA pairs are the first two scans).
size_t SecondScanData(const std::string& jpeg) {
  const size_t first = jpeg.find("\xFF\xDA");
  const size_t second = jpeg.find("\xFF\xDA", first + 2);
  if (second == std::string::npos) return std::string::npos;
  const auto length = static_cast<size_t>(static_cast<uint8_t>(jpeg[second + 2]) << 8 |
                                          static_cast<uint8_t>(jpeg[second + 3]));
  return second + 2 + length;
}

TEST(DecodeFit, ProgressiveAtAnEighthReadsOnlyItsFirstScan) {
  // A camera's 4:2:2 cut where the second scan's data begins, the rest of the file gone: a 1/8
  // decode never needs it and gives the whole file's picture; a 2/8 one needs the AC scans and
  // fails.
  const Image pattern = Pattern(2100, 1400);
  const std::string progressive = fixtures::EncodeJPEG(
      pattern, {.quality = 97, .progressive = true, .chroma = fixtures::JPEGOptions::Chroma::k422});
  const size_t cut = SecondScanData(progressive);
  ASSERT_LT(cut, progressive.size() / 4);
  const std::string first_scan = progressive.substr(0, cut);
  Decoded a = DecodeFit(first_scan, 262), b = DecodeFit(progressive, 262);
  ASSERT_TRUE(a.image) << a.image.error().Message();
  ASSERT_TRUE(b.image);
  EXPECT_EQ(MaxDiff(*a.image, *b.image), 0);
  EXPECT_FALSE(DecodeFit(first_scan, 300).image);
}

TEST(DecodeFit, ProgressiveWithADCScanPerComponentKeepsItsColour) {
  // Each component's DC in a scan of its own: the 1/8 read goes on until all three are in.
  const Image pattern = Pattern(2100, 1400);
  const fixtures::JPEGOptions camera{.quality = 97, .chroma = fixtures::JPEGOptions::Chroma::k422};
  fixtures::JPEGOptions separate = camera;
  separate.progressive = separate.dc_per_component = true;
  Decoded a = DecodeFit(fixtures::EncodeJPEG(pattern, separate), 262);
  Decoded b = DecodeFit(fixtures::EncodeJPEG(pattern, camera), 262);
  ASSERT_TRUE(a.image);
  ASSERT_TRUE(b.image);
  EXPECT_EQ(MaxDiff(*a.image, *b.image), 0);
}

// A damaged file the fuzzer found: a stray 0xFF 0x00 whose next bytes, read as a length, hide the
// first frame header behind a second one.
const std::string kStrayFF00 = *Base64Decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCEJNjgAAAAAAAACKAAAAfAAAAAEAAAABAAAAAQAgAAMqKioq"
    "KrGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsSoqKgAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAD/AACAmqKjpKWmp6ipqrKztLW2t7hST//AAAsIAAcACQEBEQD/xAAf"
    "AAABBQEBAQEBAQAAAAAAAAAAAQIDBAUGBwgJCgv/xAC1EAACAQMDAgQDBQUEBAAAAX0BAgMABAAAAAAAAAAAAAAA"
    "AAD/AACAmqKjpKWmp6ipqrKztLW2t7hST//AAAsIgAcACQEBEQD/xABDREVGR0hJSlNUVVZXWFlaY2RlZmdoaWpz"
    "dHV2d3h5eoOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6YcPExcbHyMnK0tPU1dbX2Nna4eLj5OXm"
    "5+jp6vECAAAAAAAAAPLz9PWE9/j5+v/aAAgBAQAAPwC9pPheFYzEhyjEedIPvTDOQBnouRn3xk9gNz/hGbf/AJ8L"
    "b/vp/wD4qv/Z");

TEST(Decode, JPEGHeaderSizeIsTheSizeTheDecoderGives) {
  const std::string plain = fixtures::EncodeJPEG(Pattern(64, 48));
  auto after_soi = [&](std::string_view inserted) {
    return plain.substr(0, 2) + std::string(inserted) + plain.substr(2);
  };
  struct Case {
    std::string what;
    std::string data;
    Dimensions want;
  } const cases[] = {
      {"stray 0xFF 0x00 before a frame", kStrayFF00, {9, 7}},
      {"stray 0xFF 0x00 with a long length after it", after_soi("\xFF\x00\xFF\xFF"s), {64, 48}},
      {"application segment of length 0", after_soi("\xFF\xE5\x00\x00"s), {64, 48}},
      {"comment of length 1", after_soi("\xFF\xFE\x00\x01"s), {64, 48}},
      {"plain", plain, {64, 48}},
  };
  for (const Case& c : cases) {
    Decoded got = Decode(c.data);
    ASSERT_TRUE(got.image) << c.what << ": " << got.image.error().Message();
    EXPECT_EQ(got.image->width, c.want.width) << c.what;
    EXPECT_EQ(got.image->height, c.want.height) << c.what;
    auto size = Size(c.data);
    ASSERT_TRUE(size) << c.what << ": " << size.error().Message();
    EXPECT_EQ(size->width, c.want.width) << c.what;
    EXPECT_EQ(size->height, c.want.height) << c.what;
  }
}

}  // namespace
}  // namespace tovik::imaging
