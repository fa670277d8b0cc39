#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "imaging/imaging.hpp"
#include "pdfops/jpeg.hpp"
#include "pdfops/pdfops.hpp"
#include "pdfops/test_pdf.hpp"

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
      uint8_t a = transparent ? static_cast<uint8_t>(255 - x * 255 / std::max(1, w - 1)) : 255;
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1) * a / 255);
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1) * a / 255);
      p[2] = static_cast<uint8_t>(128 * a / 255);
      p[3] = a;
    }
  }
  return image;
}

std::string PNG(const imaging::Image& image) { return *imaging::EncodePNG(image); }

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
  std::vector<Source> sources{
      {PNG(Picture(40, 30, true)), false},
      {three, true},
      {PNG(Picture(64, 48, false)), false},
  };
  Combined got = Create(Context::Background(), sources);
  ASSERT_TRUE(got.pdf.has_value()) << got.pdf.error().Message();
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

  QPDFObjectHandle opaque = PageImage(*doc, 4).getDict();
  EXPECT_EQ(opaque.getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_EQ(opaque.getKey("/ColorSpace").getName(), "/DeviceRGB");
  EXPECT_EQ(opaque.getKey("/Width").getIntValue(), 64);
  EXPECT_EQ(opaque.getKey("/Height").getIntValue(), 48);
  EXPECT_FALSE(opaque.hasKey("/SMask"));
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
    EXPECT_TRUE(v.isReal());
    box.push_back(v.getNumericValue());
  }
  EXPECT_THAT(box, ElementsAre(0, 0, 640, 480));
  EXPECT_EQ(testing::Data(pages[0].getObjectHandle().getKey("/Contents")),
            "q 640 0 0 480 0 0 cm /Im0 Do Q");
}

// Colours come out unpremultiplied the way 16-bit colour models do it; alpha goes to the mask.
TEST(ImagePageTest, TransparentPixels) {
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
    uint32_t a = p[3] * 0x101u;
    for (int c = 0; c < 3; ++c) {
      uint32_t v = p[c] * 0x101u;
      if (a != 0 && a != 0xFFFF) v = std::min<uint32_t>(v * 0xFFFF / a, 0xFFFF);
      want_rgb.push_back(static_cast<char>(v >> 8));
    }
    want_alpha.push_back(static_cast<char>(p[3]));
  }
  EXPECT_EQ(alpha, std::string("\x80\x00\xff\x03", 4));
  EXPECT_EQ(rgb, want_rgb);
  // And near the colours the PNG holds.
  EXPECT_NEAR(static_cast<uint8_t>(rgb[0]), 100, 2);
  EXPECT_EQ(static_cast<uint8_t>(rgb[6]), 10);
}

TEST(ImagePageTest, Failures) {
  Result<std::string> got = ImagePage("not an image");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), imaging::ErrUnknownFormat));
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
  EXPECT_EQ(got.skipped, 3);
}

TEST(CreateTest, Cancelled) {
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Combined got = Create(ctx, {{PNG(Picture(20, 10, false)), false}});
  ASSERT_FALSE(got.pdf.has_value());
  EXPECT_TRUE(Is(got.pdf.error(), ErrCancelled));
}

}  // namespace
}  // namespace tovik::pdfops
