/*
 * Checks how images and PDFs are turned into one PDF, by building inputs in memory, passing them
 * to Create or ImagePage and reopening the output with qpdf. Picture and PNG make the image
 * sources, and PageImage fetches the picture drawn on a given page so that its dictionary or
 * stored bytes can be compared. Opaque images are expected as JPEG streams, and those with
 * transparency as Flate colour with a separate alpha mask. The remaining tests cover page order,
 * counts of merged and skipped sources, damaged input and cancellation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"
#include "pdfops/jpeg.hpp"
#include "pdfops/pdfops.hpp"
#include "pdfops/testing/pdfs.hpp"

namespace tovik::pdfops {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An opaque gradient, or one whose alpha falls from left to right.
imaging::Image Picture(int w, int h, bool transparent) {
  imaging::Image image = imaging::Image::Make(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      // Alpha runs from 255 in the first column to 0 in the last: at width 40, x = 13 gives 255 -
      // 85 = 170. The max keeps an image one pixel wide from dividing by zero.
      uint8_t a = transparent ? static_cast<uint8_t>(255 - x * 255 / std::max(1, w - 1)) : 255;
      // Colours are stored multiplied by alpha, so none exceeds it. At width 40, x = 13 has red 85
      // and alpha 170, stored as 85 * 170 / 255 = 56.
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1) * a / 255);
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1) * a / 255);
      p[2] = static_cast<uint8_t>(128 * a / 255);
      p[3] = a;
    }
  }
  return image;
}

std::string PNG(const imaging::Image& image) { return *imaging::EncodePNG(image); }

// Takes a page index from zero; at() throws when there is no such page. The stream itself is
// returned, so callers use getDict() for its keys and getRawStreamData() for its bytes.
QPDFObjectHandle PageImage(QPDF& pdf, int page) {
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  return pages.at(static_cast<size_t>(page))
      .getObjectHandle()
      .getKey("/Resources")
      .getKey("/XObject")
      .getKey("/Im0");
}

TEST(CreateTest, ImagesAndPDFsInOrder) {
  const std::string three = testing::Pages(3);
  // The flag beside each source is true for a PDF and false for an image.
  std::vector<Source> sources{
      {PNG(Picture(40, 30, true)), false},
      {three, true},
      {PNG(Picture(64, 48, false)), false},
  };
  Combined got = Create(Context::Background(), sources);
  ASSERT_TRUE(got.pdf.has_value()) << got.pdf.error().Message();
  // Sources are counted, not pages: three sources give five pages here.
  EXPECT_EQ(got.merged, 3);
  EXPECT_EQ(got.skipped, 0);
  EXPECT_THAT(testing::Widths(*got.pdf), ElementsAre(40, 101, 102, 103, 64));
  EXPECT_THAT(testing::Problems(*got.pdf), IsEmpty());

  auto doc = testing::Open(*got.pdf);
  ASSERT_TRUE(doc);
  QPDFObjectHandle clear = PageImage(*doc, 0).getDict();
  EXPECT_EQ(clear.getKey("/ColorSpace").getName(), "/DeviceRGB");
  EXPECT_EQ(clear.getKey("/Filter").getName(), "/FlateDecode");
  QPDFObjectHandle mask = clear.getKey("/SMask");
  ASSERT_TRUE(mask.isStream());
  EXPECT_EQ(mask.getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
  EXPECT_EQ(mask.getDict().getKey("/Filter").getName(), "/FlateDecode");
  EXPECT_EQ(mask.getDict().getKey("/Width").getIntValue(), 40);
  EXPECT_EQ(mask.getDict().getKey("/BitsPerComponent").getIntValue(), 8);

  // Index 4 is the last page, after one image page and the three pages of the PDF.
  QPDFObjectHandle opaque = PageImage(*doc, 4).getDict();
  EXPECT_EQ(opaque.getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_EQ(opaque.getKey("/ColorSpace").getName(), "/DeviceRGB");
  EXPECT_EQ(opaque.getKey("/Width").getIntValue(), 64);
  EXPECT_EQ(opaque.getKey("/Height").getIntValue(), 48);
  EXPECT_FALSE(opaque.hasKey("/SMask"));
}

// The luma sampling factors of a JPEG's frame header (0x22 for 4:2:0, 0x11 for 4:4:4), or 0.
int LumaSampling(const std::string& jpeg) {
  // Starts after the two-byte start marker. The bound covers the four bytes read at the head of
  // each segment: 0xFF, the marker and a big-endian length.
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(jpeg[i]); };
    if (byte(at) != 0xFF) return 0;
    const size_t length = size_t{byte(at + 2)} << 8 | byte(at + 3);
    // In a baseline frame header the marker, length, precision, height, width and component count
    // fill bytes 0 to 9; byte 10 is the first component's id and byte 11 its sampling factors.
    if (byte(at + 1) == 0xC0) return at + 11 < jpeg.size() ? byte(at + 11) : 0;
    // The length counts its own two bytes but not the marker's, hence the added 2, which also
    // moves the loop on when the length is zero.
    at += 2 + length;
  }
  return 0;
}

TEST(ImagePageTest, SmallImagesKeepTheirColours) {
  struct Case {
    int w, h;
    // The shorter side decides: 400x299 keeps full chroma, while 300x300 and 1000x300 are halved.
    int sampling;
  } cases[] = {{5, 5, 0x11}, {400, 299, 0x11}, {300, 300, 0x22}, {1000, 300, 0x22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    // Saturated colours changing at every pixel: what halved chroma smears most.
    imaging::Image image = imaging::Image::Make(c.w, c.h);
    static constexpr uint8_t kColours[][3] = {{255, 0, 0}, {0, 200, 0}, {0, 0, 255}, {255, 255, 0}};
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        // Neighbours in a row are one colour apart and those in a column two, so no adjacent
        // pixels match: (0,0) is red, (1,0) green and (0,1) blue.
        const uint8_t* colour = kColours[(x + 2 * y) % 4];
        uint8_t* p = image.Row(y) + 4 * x;
        std::copy(colour, colour + 3, p);
        p[3] = 255;
      }
    }
    Result<std::string> pdf = ImagePage(PNG(image));
    ASSERT_TRUE(pdf) << pdf.error().Message();
    auto doc = testing::Open(*pdf);
    ASSERT_TRUE(doc);
    // Raw data leaves the DCT filter in place, so these bytes are a complete JPEG that can be
    // parsed and decoded.
    auto buffer = PageImage(*doc, 0).getRawStreamData();
    const std::string jpeg(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    EXPECT_EQ(LumaSampling(jpeg), c.sampling);
    // Halved chroma can't hold a different colour in each pixel, so the closeness check applies to
    // full chroma only.
    if (c.sampling != 0x11) continue;
    imaging::Decoded decoded = imaging::Decode(jpeg);
    ASSERT_TRUE(decoded.image);
    int worst = 0;
    for (int y = 0; y < c.h; ++y) {
      // Counts bytes, four to a pixel, so alpha is compared as well.
      for (int x = 0; x < c.w * 4; ++x) {
        worst = std::max(worst, std::abs(decoded.image->Row(y)[x] - image.Row(y)[x]));
      }
    }
    EXPECT_LE(worst, 48);
  }
}

// A JPEG's page holds what encoding its whole decode gives, byte for byte, also where the
// decode goes to the encoder a row at a time.
TEST(ImagePageTest, JPEGPagesAreTheirWholeDecodeEncoded) {
  using Options = imaging::fixtures::JPEGOptions;
  struct Case {
    const char* name;
    int w, h;
    Options options;
  } cases[] = {
      {"colour", 640, 480, {}},
      {"grey", 640, 480, {.gray = true}},
      {"cmyk", 640, 480, {.cmyk = true}},
      {"progressive", 640, 480, {.progressive = true}},
      {"small, full chroma", 200, 120, {.chroma = Options::k444}},
      {"turned", 640, 480, {.orientation = 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = imaging::fixtures::EncodeJPEG(Picture(c.w, c.h, false), c.options);
    imaging::Decoded whole = imaging::Decode(jpeg);
    ASSERT_TRUE(whole.image) << whole.image.error().Message();
    // Taken from the decode and not from the case, because the chroma choice and the page's image
    // size must follow the picture as decoded.
    const int w = whole.image->width, h = whole.image->height;
    // The quality of 90 and the limit of 300 must match what ImagePage uses, or the bytes differ.
    Result<std::string> expected = internal::EncodeJPEG(
        *whole.image, 90,
        std::min(w, h) < 300 ? internal::Chroma::kFull : internal::Chroma::kHalved);
    ASSERT_TRUE(expected);
    Result<std::string> pdf = ImagePage(jpeg);
    ASSERT_TRUE(pdf) << pdf.error().Message();
    auto doc = testing::Open(*pdf);
    ASSERT_TRUE(doc);
    QPDFObjectHandle image = PageImage(*doc, 0);
    EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), w);
    EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), h);
    auto buffer = image.getRawStreamData();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole JPEGs.
    EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(buffer->getBuffer()),
                                 buffer->getSize()) == *expected);
  }
}

TEST(ImagePageTest, PageFitsTheImage) {
  Result<std::string> pdf = ImagePage(PNG(Picture(640, 480, false)));
  ASSERT_TRUE(pdf.has_value()) << pdf.error().Message();
  auto doc = testing::Open(*pdf);
  ASSERT_TRUE(doc);
  auto pages = QPDFPageDocumentHelper(*doc).getAllPages();
  ASSERT_EQ(pages.size(), 1u);
  std::vector<double> box;
  for (QPDFObjectHandle v : pages[0].getObjectHandle().getKey("/MediaBox").aitems()) {
    // True only for numbers written with a decimal point; an integer fails here even if its value
    // is right.
    EXPECT_TRUE(v.isReal());
    box.push_back(v.getNumericValue());
  }
  // One pixel becomes one PDF unit.
  EXPECT_THAT(box, ElementsAre(0, 0, 640, 480));
  EXPECT_EQ(testing::Data(pages[0].getObjectHandle().getKey("/Contents")),
            "q 640 0 0 480 0 0 cm /Im0 Do Q");
}

// Colours come out unpremultiplied the way 16-bit colour models do it; alpha goes to the mask.
TEST(ImagePageTest, TransparentPixels) {
  // With straight alpha, the values below are the ones the PNG stores.
  imaging::Image image = imaging::Image::Make(4, 1, /*premultiplied=*/false);
  const uint8_t pix[] = {
      100, 50, 25, 128,  // half covered
      0,   0,  0,  0,    // clear: colour kept as it is
      10,  20, 30, 255,  // opaque
      1,   1,  1,  3,    // nearly clear
  };
  std::copy(std::begin(pix), std::end(pix), image.pix.begin());
  Result<std::string> pdf = ImagePage(PNG(image));
  ASSERT_TRUE(pdf.has_value()) << pdf.error().Message();
  auto doc = testing::Open(*pdf);
  ASSERT_TRUE(doc);
  QPDFObjectHandle picture = PageImage(*doc, 0);
  std::string rgb = testing::Data(picture);
  std::string alpha = testing::Data(picture.getDict().getKey("/SMask"));
  // The PNG round trip stores straight alpha, so the expected colours are those the decoder's
  // premultiplied pixels unpremultiply to.
  imaging::Decoded decoded = imaging::Decode(PNG(image));
  ASSERT_TRUE(decoded.image.has_value());
  std::string want_rgb, want_alpha;
  for (int x = 0; x < 4; ++x) {
    const uint8_t* p = decoded.image->Row(0) + x * 4;
    // Multiplying by 0x101 widens 8 bits to 16, taking 255 to 0xFFFF.
    uint32_t a = p[3] * 0x101u;
    for (int c = 0; c < 3; ++c) {
      uint32_t v = p[c] * 0x101u;
      // Clear pixels are left out to avoid dividing by zero. A premultiplied 50 at alpha 128 gives
      // 12850 * 65535 / 32896 = 25599, whose high byte is 99. The product of two 16-bit values
      // still fits in 32 bits.
      if (a != 0 && a != 0xFFFF) v = std::min<uint32_t>(v * 0xFFFF / a, 0xFFFF);
      want_rgb.push_back(static_cast<char>(v >> 8));
    }
    want_alpha.push_back(static_cast<char>(p[3]));
  }
  // The explicit length is needed because the second byte is zero.
  EXPECT_EQ(alpha, std::string("\x80\x00\xff\x03", 4));
  EXPECT_EQ(rgb, want_rgb);
  // And near the colours the PNG holds.
  EXPECT_NEAR(static_cast<uint8_t>(rgb[0]), 100, 2);
  // With three bytes per pixel, index 6 is the red of the third, opaque pixel, which must survive
  // exactly.
  EXPECT_EQ(static_cast<uint8_t>(rgb[6]), 10);
}

TEST(ImagePageTest, Failures) {
  Result<std::string> got = ImagePage("not an image");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), imaging::ErrUnknownFormat));
  // The length is given because the text holds zero bytes. The header names a known format, so the
  // error differs from the one for junk.
  std::string heic(
      "\0\0\0\x18"
      "ftypheic\0\0\0\0",
      16);
  got = ImagePage(heic);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), imaging::ErrNotSupported));
  std::string png = PNG(Picture(8, 8, false));
  got = ImagePage(png.substr(0, png.size() / 2));
  EXPECT_FALSE(got.has_value());
}

TEST(CreateTest, UnusableSources) {
  const std::string good = PNG(Picture(20, 10, false));
  Combined got = Create(Context::Background(), {{"junk", false}, {good, false}});
  ASSERT_TRUE(got.pdf.has_value()) << got.pdf.error().Message();
  EXPECT_EQ(got.merged, 1);
  EXPECT_EQ(got.skipped, 1);
  EXPECT_THAT(testing::Widths(*got.pdf), ElementsAre(20));

  got = Create(Context::Background(), {{"junk", false}, {"", false}, {"%PDF-broken", true}});
  ASSERT_FALSE(got.pdf.has_value());
  EXPECT_TRUE(Is(got.pdf.error(), ErrNoPages));
  // The count of skipped sources is filled in even when no PDF results.
  EXPECT_EQ(got.skipped, 3);
}

TEST(CreateTest, ManyImagesKeepTheirOrderAndFailedReadsAreSkipped) {
  // More sources than cores, so they are made on several threads at once.
  std::vector<Source> sources;
  std::vector<int> widths;
  for (int i = 0; i < 24; ++i) {
    // Skips 2, 7, 12, 17 and 22, leaving 19 usable sources.
    if (i % 5 == 2) {
      sources.emplace_back([]() -> Result<std::string> { return Fail(Error("unreadable")); },
                           false);
      continue;
    }
    // Each width is unique, so the list of page widths reveals any change of order.
    sources.emplace_back(PNG(Picture(30 + i, 20, i % 3 == 0)), false);
    widths.push_back(30 + i);
  }
  Combined got = Create(Context::Background(), sources);
  ASSERT_TRUE(got.pdf.has_value()) << got.pdf.error().Message();
  EXPECT_EQ(got.merged, static_cast<int>(widths.size()));
  EXPECT_EQ(got.skipped, 24 - static_cast<int>(widths.size()));
  EXPECT_EQ(testing::Widths(*got.pdf), widths);
  EXPECT_THAT(testing::Problems(*got.pdf), IsEmpty());

  // A single usable PDF comes back byte for byte.
  const std::string two = testing::Pages(2);
  got = Create(Context::Background(), {{"junk", false}, {two, true}});
  ASSERT_TRUE(got.pdf.has_value());
  EXPECT_EQ(*got.pdf, two);
  // The PDF counts once although it has two pages.
  EXPECT_EQ(got.merged, 1);
  EXPECT_EQ(got.skipped, 1);
}

TEST(CreateTest, Cancelled) {
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  // The source is usable, so only the cancelled context can account for the error.
  Combined got = Create(ctx, {{PNG(Picture(20, 10, false)), false}});
  ASSERT_FALSE(got.pdf.has_value());
  EXPECT_TRUE(Is(got.pdf.error(), ErrCancelled));
}

}  // namespace
}  // namespace tovik::pdfops
