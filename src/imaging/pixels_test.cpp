#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"

namespace tovik::imaging {
namespace {

using namespace std::string_literals;
using RGBA = std::array<uint8_t, 4>;

RGBA At(const Image& image, int x, int y) {
  const uint8_t* p = image.Row(y) + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::string LE16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string LE32(uint32_t v) { return LE16(v & 0xffff) + LE16(v >> 16); }

// A JPEG start, an APP1 segment holding `tiff` after the Exif mark, and a start of scan.
std::string ExifJPEG(const std::string& tiff, const std::string& before = "") {
  std::string payload = "Exif\0\0"s + tiff;
  std::string app1 = "\xFF\xE1"s + static_cast<char>((payload.size() + 2) >> 8) +
                     static_cast<char>((payload.size() + 2) & 0xff) + payload;
  return "\xFF\xD8"s + before + app1 + "\xFF\xDA\0\x02"s;
}
std::string OrientationTIFF(uint16_t value, bool big = false, uint32_t dir = 8) {
  auto u16 = [&](uint32_t v) { return big ? std::string{char(v >> 8), char(v)} : LE16(v); };
  auto u32 = [&](uint32_t v) { return big ? u16(v >> 16) + u16(v & 0xffff) : LE32(v); };
  std::string t = (big ? "MM\0*"s : "II*\0"s) + u32(dir);
  if (dir > t.size() && dir < 1024) t.resize(dir, '\0');
  return t + u16(2) + u16(271) + u16(2) + u32(4) + u32(0) + u16(274) + u16(3) + u32(1) +
         u16(value) + u16(0) + u32(0);
}

TEST(JPEGOrientation, Walk) {
  const std::pair<std::string, int> cases[] = {
      {ExifJPEG(OrientationTIFF(6)), 6},
      {ExifJPEG(OrientationTIFF(8, true)), 8},
      {ExifJPEG(OrientationTIFF(3, false, 20)), 3},
      {ExifJPEG(OrientationTIFF(9)), 1},
      {ExifJPEG(OrientationTIFF(0)), 1},
      {ExifJPEG(OrientationTIFF(6, false, 4)), 1},       // directory inside the header
      {ExifJPEG(OrientationTIFF(6, false, 0xfff0)), 1},  // directory past the data
      {ExifJPEG("XX*\0\x08\0\0\0\0\0"s), 1},             // no byte order
      {ExifJPEG(OrientationTIFF(6).substr(0, 26)), 1},   // the entry is cut off
      // Other segments before it are passed over; a segment without FF ends the walk.
      {ExifJPEG(OrientationTIFF(5), "\xFF\xE0\0\x04JF"s), 5},
      {ExifJPEG(OrientationTIFF(5),
                "\xFF\xE1\0\x08"
                "Exig\0\0"s),
       5},
      {ExifJPEG(OrientationTIFF(5), "\x00\xE0\0\x04JF"s), 1},
      {ExifJPEG(OrientationTIFF(5), "\xFF\xDA\0\x02"s), 1},  // start of scan comes first
      {ExifJPEG(OrientationTIFF(5), "\xFF\xE0\0\x01"s), 1},  // length below 2
      {"\xFF\xD8\xFF\xE1\x00\x40"
       "Exif\0\0II"s,
       1},  // segment beyond the data
      {"\x89PNG", 1},
      {"", 1},
  };
  for (const auto& [data, want] : cases) EXPECT_EQ(JPEGOrientation(data), want) << Quote(data);
}

TEST(Orient, MovesPixelsAsTheOrientationSays) {
  // A 3 x 2 image whose pixels are numbered 0 to 5 in their red channel.
  Image image = Image::Make(3, 2);
  for (int i = 0; i < 6; ++i) {
    uint8_t* p = image.pix.data() + i * 4;
    p[0] = static_cast<uint8_t>(i), p[1] = p[2] = 0, p[3] = 255;
  }
  auto numbers = [](const Image& out) {
    std::vector<int> n;
    for (size_t i = 0; i < out.pix.size(); i += 4) n.push_back(out.pix[i]);
    return n;
  };
  // 0 1 2        the source, rows top to bottom
  // 3 4 5
  const std::pair<int, std::vector<int>> cases[] = {
      {1, {0, 1, 2, 3, 4, 5}}, {2, {2, 1, 0, 5, 4, 3}}, {3, {5, 4, 3, 2, 1, 0}},
      {4, {3, 4, 5, 0, 1, 2}}, {5, {0, 3, 1, 4, 2, 5}}, {6, {3, 0, 4, 1, 5, 2}},
      {7, {5, 2, 4, 1, 3, 0}}, {8, {2, 5, 1, 4, 0, 3}}, {0, {0, 1, 2, 3, 4, 5}},
      {9, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& [orientation, want] : cases) {
    Image out = Orient(image, orientation);
    EXPECT_EQ(out.width, orientation >= 5 && orientation <= 8 ? 2 : 3) << orientation;
    EXPECT_EQ(numbers(out), want) << orientation;
  }
}

TEST(HasAlpha, AnyPixelBelowOpaque) {
  Image image = fixtures::Solid(4, 4, 10, 20, 30, 255);
  EXPECT_FALSE(HasAlpha(image));
  image.pix[4 * 4 * 4 - 1] = 254;
  EXPECT_TRUE(HasAlpha(image));
}

TEST(Fit, Sizes) {
  struct Case {
    int width, height, limit, want_width, want_height;
  } cases[] = {
      {300, 100, 256, 256, 85},    {100, 100, 256, 100, 100}, {1, 1000, 256, 1, 256},
      {1000, 1000, 256, 256, 256}, {1000, 1, 256, 256, 1},    {257, 256, 256, 256, 255},
      {256, 256, 256, 256, 256},
  };
  for (const auto& c : cases) {
    Image out = Fit(fixtures::Pattern(c.width, c.height), c.limit);
    EXPECT_EQ(out.width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(out.height, c.want_height) << c.width << "x" << c.height;
  }
}

TEST(Fit, SmallImageIsReturnedItself) {
  Image image = fixtures::Pattern(100, 100);
  const uint8_t* pixels = image.pix.data();
  Image out = Fit(std::move(image), 256);
  EXPECT_EQ(out.pix.data(), pixels);
}

TEST(Fit, KeepsFlatColourAndEdges) {
  // A flat colour stays exactly that colour (the weights sum to 1, edges included), for a large
  // shrink and for a small one with the short kernel. Pixels are read and written four at a time;
  // widths that are not a multiple of four also take the last ones one by one.
  for (int limit : {64, 97, 480}) {
    Image flat = Fit(fixtures::Solid(501, 300, 10, 200, 90, 255), limit);
    for (size_t i = 0; i < flat.pix.size(); i += 4) {
      ASSERT_EQ(At(flat, int(i / 4 % limit), int(i / 4 / limit)), (RGBA{10, 200, 90, 255}))
          << limit;
    }
  }
  // Downscaling averages: a fine checkerboard becomes its mean grey.
  Image checker = Image::Make(512, 512);
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      uint8_t v = (x + y) % 2 ? 255 : 0;
      uint8_t* p = checker.Row(y) + x * 4;
      p[0] = p[1] = p[2] = v, p[3] = 255;
    }
  }
  Image grey = Fit(std::move(checker), 64);
  RGBA mid = At(grey, 32, 32);
  EXPECT_NEAR(mid[0], 128, 2);
}

TEST(Fit, OvershootIsClampedNotWrapped) {
  // White, then black: the kernel's negative lobes overshoot above 255 beside the edge and below
  // 0 past it. Clamped, a row only falls from white to black; wrapped, it would jump.
  Image edge = Image::Make(500, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 500; ++x) {
      uint8_t* p = edge.Row(y) + x * 4;
      p[0] = p[1] = p[2] = x < 251 ? 255 : 0, p[3] = 255;
    }
  }
  for (int limit : {64, 480}) {
    Image out = Fit(edge, limit);
    for (int x = 0; x + 1 < out.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_GE(At(out, x, 0)[c], At(out, x + 1, 0)[c]) << limit << " at " << x;
      }
    }
    EXPECT_EQ(At(out, 0, 0), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(At(out, out.width - 1, 0), (RGBA{0, 0, 0, 255}));
  }
}

TEST(Fit, WorksInPremultipliedAlpha) {
  // Left half opaque red, right half fully transparent: the transparent pixels' colour must not
  // bleed into the edge, so every partly covered pixel is still pure red.
  Image image = Image::Make(400, 100, false);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 400; ++x) {
      uint8_t* p = image.Row(y) + x * 4;
      if (x < 200) {
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
      } else {
        p[0] = 0, p[1] = 255, p[2] = 255, p[3] = 0;  // invisible cyan
      }
    }
  }
  Image out = Fit(std::move(image), 100);
  ASSERT_EQ(out.width, 100);
  EXPECT_TRUE(out.premultiplied);
  bool partial = false;
  for (int x = 0; x < 100; ++x) {
    RGBA p = At(out, x, 12);
    EXPECT_EQ(p[1], 0) << x;
    EXPECT_EQ(p[2], 0) << x;
    EXPECT_LE(p[0], p[3]) << x;
    partial = partial || (p[3] > 0 && p[3] < 255);
  }
  EXPECT_TRUE(partial);
}

TEST(Flatten, OverWhite) {
  Image premultiplied = Image::Make(1, 1);
  premultiplied.pix = {128, 0, 0, 128};
  Image straight = fixtures::Solid(1, 1, 255, 0, 0, 128);
  Image clear = fixtures::Solid(1, 1, 0, 0, 0, 0);
  for (const Image* image : {&premultiplied, &straight}) {
    Image out = Flatten(*image);
    EXPECT_EQ(At(out, 0, 0), (RGBA{255, 127, 127, 255}));
    EXPECT_FALSE(HasAlpha(out));
  }
  EXPECT_EQ(At(Flatten(clear), 0, 0), (RGBA{255, 255, 255, 255}));
}

// DIB: a BITMAPINFOHEADER and pixels.
std::string DIB(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                const std::string& pixels, uint32_t header = 40) {
  std::string h = LE32(header) + LE32(static_cast<uint32_t>(width)) +
                  LE32(static_cast<uint32_t>(height)) + LE16(1) + LE16(bits) + LE32(compression);
  h.resize(header, '\0');
  return h + pixels;
}

TEST(DecodeDIB, Checks) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(39, '\0'), "imaging: unsupported or corrupt DIB: 39 bytes"},
      {LE32(39) + std::string(40, '\0'), "imaging: unsupported or corrupt DIB: header size 39"},
      {LE32(41) + std::string(36, '\0'), "imaging: unsupported or corrupt DIB: header size 41"},
      {DIB(32769, 1, 24, 0, ""), "imaging: unsupported or corrupt DIB: size 32769x1"},
      {DIB(1, -32769, 24, 0, ""), "imaging: unsupported or corrupt DIB: size 1x32769"},
      {DIB(0, 1, 24, 0, ""), "imaging: unsupported or corrupt DIB: size 0x1"},
      {DIB(1, 1, 16, 0, ""), "imaging: unsupported or corrupt DIB: 16 bits per pixel"},
      {DIB(1, 1, 24, 3, ""), "imaging: unsupported or corrupt DIB: compression 3"},
      {DIB(1, 1, 32, 1, ""), "imaging: unsupported or corrupt DIB: compression 1"},
      {DIB(2, 2, 24, 0, std::string(15, '\0')),
       "imaging: unsupported or corrupt DIB: pixel data truncated"},
      // Bit fields after a 40-byte header: the pixels start after the 12 bytes of masks.
      {DIB(1, 1, 32, 3, std::string(15, '\0')),
       "imaging: unsupported or corrupt DIB: pixel data truncated"},
  };
  for (const auto& [data, want] : cases) {
    auto got = DecodeDIB(data);
    ASSERT_FALSE(got) << want;
    EXPECT_TRUE(Is(got.error(), ErrBadDIB));
    EXPECT_EQ(got.error().Message(), want);
  }
  // 32,768 is still allowed.
  auto wide = DecodeDIB(DIB(32768, 1, 24, 0, std::string(32768 * 3, '\x10')));
  ASSERT_TRUE(wide) << wide.error().Message();
  EXPECT_EQ(wide->width, 32768);
}

TEST(DecodeDIB, Pixels) {
  // 24 bits, bottom-up, rows padded to 4 bytes: blue green / red white.
  auto image = DecodeDIB(DIB(2, 2, 24, 0,
                             "\0\0\xff\xff\xff\xff\0\0"
                             "\xff\0\0\0\xff\0\0\0"s));
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->premultiplied);
  EXPECT_EQ(At(*image, 0, 0), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(At(*image, 1, 0), (RGBA{0, 255, 0, 255}));
  EXPECT_EQ(At(*image, 0, 1), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(At(*image, 1, 1), (RGBA{255, 255, 255, 255}));

  // 32 bits top-down: alpha bytes all 0 mean no alpha.
  auto opaque = DecodeDIB(DIB(2, -1, 32, 0, "\x10\x20\x30\0\x40\x50\x60\0"s));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(At(*opaque, 0, 0), (RGBA{0x30, 0x20, 0x10, 255}));
  EXPECT_EQ(At(*opaque, 1, 0), (RGBA{0x60, 0x50, 0x40, 255}));

  // One non-zero alpha byte keeps every alpha as it is, colours not premultiplied.
  auto alpha = DecodeDIB(DIB(2, -1, 32, 0, "\x10\x20\x30\0\x40\x50\x60\x01"s));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(At(*alpha, 0, 0), (RGBA{0x30, 0x20, 0x10, 0}));
  EXPECT_EQ(At(*alpha, 1, 0), (RGBA{0x60, 0x50, 0x40, 1}));

  // Bit fields with a 40-byte header: pixels at offset 52 (masks not read).
  auto fields = DecodeDIB(DIB(1, 1, 32, 3, "MASKMASKMASK\x01\x02\x03\xff"s));
  ASSERT_TRUE(fields);
  EXPECT_EQ(At(*fields, 0, 0), (RGBA{3, 2, 1, 255}));
  // With a V5 header the pixels follow the header itself.
  auto v5 = DecodeDIB(DIB(1, 1, 32, 3, "\x01\x02\x03\xff"s, 124));
  ASSERT_TRUE(v5);
  EXPECT_EQ(At(*v5, 0, 0), (RGBA{3, 2, 1, 255}));
}

TEST(EncodePNG, RoundTrip) {
  Image straight = fixtures::Solid(5, 3, 200, 100, 50, 100);
  std::string png = *EncodePNG(straight);
  EXPECT_EQ(png[25], 6);  // RGBA
  Decoded back = Decode(png);
  ASSERT_TRUE(back.image);
  EXPECT_EQ(At(*back.image, 4, 2), (RGBA{78, 39, 20, 100}));

  // Premultiplied input is stored unassociated and comes back as it was.
  Image premultiplied = *back.image;
  Decoded again = Decode(*EncodePNG(premultiplied));
  ASSERT_TRUE(again.image);
  EXPECT_EQ(again.image->pix, premultiplied.pix);

  // Opaque images are stored as RGB.
  std::string rgb = *EncodePNG(fixtures::Pattern(4, 4));
  EXPECT_EQ(rgb[25], 2);
  EXPECT_EQ(Decode(rgb).image->pix, fixtures::Pattern(4, 4).pix);
}

}  // namespace
}  // namespace tovik::imaging
