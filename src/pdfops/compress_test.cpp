/*
 * Runs Compress end to end on small documents built in memory and looks at what comes back. Most
 * tests follow one path: synthetic pixels are encoded, stored in a page's image stream, written
 * out as PDF bytes and compressed, and the result is reopened so that its image dictionaries can
 * be compared with expected values. The count of re-encoded images tells a replaced image from one
 * left as it was. Other tests cover merging of equal streams, repeatable output, the cap on
 * inflated data, and errors. No files or random sources are used, so inputs are the same on each
 * run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"
#include "pdfops/jpeg.hpp"
#include "pdfops/pdfops.hpp"
#include "pdfops/testing/pdfs.hpp"

namespace tovik::pdfops {
namespace {

using testing::Builder;
using ::testing::IsEmpty;

// The second number bounds the longer edge, whichever that is: 4000x3000 becomes 1280x960, while
// 1000x1500 becomes 853x1280.
const Preset kExtreme{45, 1280};
// For small images that should still be scaled down.
const Preset kSmall{45, 100};

// A photograph's worth of detail: gradients with noise. `split` paints the left half red and
// the right half blue instead, so a turned image shows.
imaging::Image Photo(int w, int h, bool split = false) {
  // Pixels are four bytes each, in the order red, green, blue, alpha; Raw and the colour checks
  // further down index them that way.
  imaging::Image image = imaging::Image::Make(w, h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      // A linear congruential step; the unsigned product wraps modulo 2^32 by definition. The
      // fixed seed makes equal arguments give equal pixels, which the tests comparing whole
      // outputs rely on.
      seed = seed * 1664525u + 1013904223u;
      // The top five bits give 0 to 31, so the noise runs from -16 to 15. It keeps the picture
      // from being a smooth gradient that would compress to almost nothing.
      int noise = static_cast<int>(seed >> 27) - 16;
      // Needed at the dark end: at x = 0 with noise -16 the sum is negative and would wrap to 240
      // in a uint8_t. The bright end reaches at most 199 + 15 = 214.
      auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
      if (split) {
        // Flat colours without noise, so a pixel far from the seam stays close to 230 or 20 even
        // after two lossy encodings.
        p[0] = x < w / 2 ? 230 : 20;
        p[1] = 20;
        p[2] = x < w / 2 ? 20 : 230;
      } else {
        p[0] = clamp(x * 200 / w + noise);
        p[1] = clamp(y * 200 / h + noise);
        p[2] = clamp(128 + noise);
      }
      p[3] = 255;
    }
  }
  return image;
}

// The high default quality makes the source data large, so that re-encoding with a preset has
// something to save. Pass a low quality for a source that is already about as small as it can get.
std::string JPEG(const imaging::Image& image, int quality = 95) {
  return *internal::EncodeJPEG(image, quality);
}

// Packed samples of the photo: 1 (grey), 3 (RGB) or 4 (CMYK-like) bytes a pixel.
std::string Raw(int w, int h, int components, int bytes_per_sample = 1) {
  // One component takes just the red channel. With four, c % 3 wraps, so the fourth byte repeats
  // red. Two bytes per sample write the same byte twice, so the value 0x40 becomes 0x4040. No
  // padding is put between rows, as PDF expects for whole-byte pixels.
  imaging::Image photo = Photo(w, h);
  std::string out;
  // The factors are widened before multiplying, so the product is not computed in int.
  out.reserve(size_t(w) * size_t(h) * size_t(components * bytes_per_sample));
  for (size_t i = 0; i < photo.pix.size(); i += 4) {
    for (int c = 0; c < components; ++c) {
      for (int b = 0; b < bytes_per_sample; ++b)
        out.push_back(static_cast<char>(photo.pix[i + c % 3]));
    }
  }
  return out;
}

QPDFObjectHandle Dict(const std::string& text) { return QPDFObjectHandle::parse(text); }

// A document of one page per image; each image is given as its dictionary and stored bytes.
struct Picture {
  // Dictionary text in PDF syntax, including the enclosing << >>.
  std::string dict;
  // The bytes exactly as stored, so they must already be encoded the way the dictionary's /Filter
  // says, unless a mismatch is what the case is about.
  std::string data;
};
std::string WithImages(const std::vector<Picture>& pictures) {
  Builder b;
  for (size_t i = 0; i < pictures.size(); ++i) {
    b.AddImage(b.AddPage(101 + static_cast<int>(i)), Dict(pictures[i].dict), pictures[i].data);
  }
  return b.Write();
}

// The image dictionaries of the document's pages, in page order.
std::vector<QPDFObjectHandle> Images(QPDF& pdf) {
  // The handles are the image streams; call getDict() for the dictionary. They belong to `pdf`,
  // which has to outlive them. A stream drawn by two pages appears twice, and
  // DuplicateStreamsBecomeOne depends on that.
  std::vector<QPDFObjectHandle> out;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    for (const auto& [name, image] : page.getImages()) out.push_back(image);
  }
  return out;
}

TEST(CompressTest, LargeJPEGShrinksToThePreset) {
  // Both edges exceed 1280. The scale is 1280 / 4000 = 0.32, hence a height of 3000 * 0.32 = 960.
  const std::string photo = JPEG(Photo(4000, 3000));
  const std::string pdf =
      WithImages({{"<< /Width 4000 /Height 3000 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                   "/Filter /DCTDecode /DecodeParms << /Foo 1 >> /Name /Im0 /Interpolate true >>",
                   photo}});
  Result<Compressed> got = Compress(Context::Background(), pdf, kExtreme);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->reencoded, 1);
  EXPECT_LT(got->pdf.size(), pdf.size());
  EXPECT_THAT(testing::Problems(got->pdf), IsEmpty());

  auto doc = testing::Open(got->pdf);
  ASSERT_TRUE(doc);
  QPDFObjectHandle image = Images(*doc).at(0);
  QPDFObjectHandle dict = image.getDict();
  EXPECT_EQ(dict.getKey("/Width").getIntValue(), 1280);
  EXPECT_EQ(dict.getKey("/Height").getIntValue(), 960);
  EXPECT_EQ(dict.getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_EQ(dict.getKey("/ColorSpace").getName(), "/DeviceRGB");
  // /DecodeParms describes the replaced data and must not survive it, whereas /Interpolate tells
  // the viewer how to draw the image and still applies.
  EXPECT_FALSE(dict.hasKey("/DecodeParms"));
  EXPECT_FALSE(dict.hasKey("/Name"));
  EXPECT_TRUE(dict.getKey("/Interpolate").getBoolValue());
  // Raw data is the stored bytes with no filter undone, which for /DCTDecode is a complete JPEG
  // file. Decoding it shows that the pixels really have the size the dictionary claims.
  auto raw = image.getRawStreamData();
  std::string jpeg(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  imaging::Decoded decoded = imaging::Decode(jpeg);
  ASSERT_TRUE(decoded.image.has_value());
  EXPECT_EQ(decoded.image->width, 1280);
  EXPECT_EQ(decoded.image->height, 960);
}

TEST(CompressTest, RawImagesBecomeRGBJPEG) {
  struct Case {
    std::string label;
    Picture picture;
    // The size expected after compression, not the size of the source.
    int width, height;
  };
  // The portrait case has its height as the longer edge: 1000 * 1280 / 1500 = 853.3, giving 853.
  // The 600x400 case lies under the limit and must keep its size while still being turned into
  // JPEG, so an image is not scaled up to reach the edge.
  for (const Case& c : std::initializer_list<Case>{
           {"grey, Flate",
            {"<< /Width 2000 /Height 1000 /BitsPerComponent 8 /ColorSpace /DeviceGray "
             "/Filter /FlateDecode >>",
             testing::Deflate(Raw(2000, 1000, 1))},
            1280,
            640},
           {"RGB, no filter",
            {"<< /Width 1000 /Height 1500 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
             Raw(1000, 1500, 3)},
            853,
            1280},
           {"grey JPEG",
            {"<< /Width 1600 /Height 1200 /BitsPerComponent 8 /ColorSpace /DeviceGray "
             "/Filter /DCTDecode >>",
             imaging::fixtures::EncodeJPEG(Photo(1600, 1200), {.quality = 95, .gray = true})},
            1280,
            960},
           {"RGB, Flate in a one-entry list, below the limit",
            {"<< /Width 600 /Height 400 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
             "/Filter [/FlateDecode] >>",
             testing::Deflate(Raw(600, 400, 3))},
            600,
            400},
       }) {
    SCOPED_TRACE(c.label);
    const std::string pdf = WithImages({c.picture});
    Result<Compressed> got = Compress(Context::Background(), pdf, kExtreme);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->reencoded, 1);
    auto doc = testing::Open(got->pdf);
    ASSERT_TRUE(doc);
    QPDFObjectHandle dict = Images(*doc).at(0).getDict();
    EXPECT_EQ(dict.getKey("/Width").getIntValue(), c.width);
    EXPECT_EQ(dict.getKey("/Height").getIntValue(), c.height);
    // Holds for the grey sources too: the new data has three components, and a /DeviceGray left
    // behind would make viewers misread it.
    EXPECT_EQ(dict.getKey("/ColorSpace").getName(), "/DeviceRGB");
    EXPECT_EQ(dict.getKey("/Filter").getName(), "/DCTDecode");
    EXPECT_THAT(testing::Problems(got->pdf), IsEmpty());
  }
}

TEST(CompressTest, ImagesLeftAlone) {
  // Small images and a small edge: each of them would be scaled down if it weren't left alone.
  const Preset preset{45, 100};
  const std::string photo = JPEG(Photo(400, 300));
  const std::string rgb = testing::Deflate(Raw(400, 300, 3));
  const std::string grey = testing::Deflate(Raw(400, 300, 1));
  // Written without << >> so that a case can append the one key that should stop the re-encoding.
  const std::string kFlateRGB =
      "/Width 400 /Height 300 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode";
  const std::string kDCT = "/Width 400 /Height 300 /BitsPerComponent 8 /Filter /DCTDecode";
  // Apart from the last few cases, each picture differs from an acceptable one in a single
  // respect, so a failure under its label points to the check that let it through.
  struct Case {
    std::string label;
    std::vector<Picture> pictures;
  };
  // Sizes matter in several cases. The mask has 400 one-bit pixels a row, so 50 bytes times 300
  // rows. The palette's 1536 hex digits are 768 bytes, or 256 RGB entries. The short data holds
  // 400 * 100 * 3 = 120,000 bytes where 360,000 are needed. The oversized claim would need
  // 30,000,000,000 bytes, so it has to be refused from the dictionary's numbers, before
  // allocating.
  for (const Case& c : std::initializer_list<Case>{
           {"image mask",
            {{"<< /Width 400 /Height 300 /ImageMask true /BitsPerComponent 1 >>",
              std::string(50 * 300, '\x55')}}},
           {"decode array", {{"<< " + kFlateRGB + " /Decode [1 0 1 0 1 0] >>", rgb}}},
           {"colour-key mask", {{"<< " + kFlateRGB + " /Mask [0 10 0 10 0 10] >>", rgb}}},
           {"16 bits",
            {{"<< /Width 400 /Height 300 /BitsPerComponent 16 /ColorSpace /DeviceRGB "
              "/Filter /FlateDecode >>",
              testing::Deflate(Raw(400, 300, 3, 2))}}},
           {"raw CMYK",
            {{"<< /Width 400 /Height 300 /BitsPerComponent 8 /ColorSpace "
              "/DeviceCMYK /Filter /FlateDecode >>",
              testing::Deflate(Raw(400, 300, 4))}}},
           {"palette",
            {{"<< /Width 400 /Height 300 /BitsPerComponent 8 /ColorSpace "
              "[/Indexed /DeviceRGB 255 <" +
                  std::string(1536, '8') +
                  ">] "
                  "/Filter /FlateDecode >>",
              grey}}},
           {"CMYK JPEG",
            {{"<< " + kDCT + " /ColorSpace /DeviceCMYK >>",
              imaging::fixtures::EncodeJPEG(Photo(400, 300), {.cmyk = true})}}},
           {"CMYK JPEG called RGB",
            {{"<< " + kDCT + " /ColorSpace /DeviceRGB >>",
              imaging::fixtures::EncodeJPEG(Photo(400, 300), {.cmyk = true})}}},
           {"spot colour",
            {{"<< " + kDCT +
                  " /ColorSpace [/Separation /Gold /DeviceCMYK "
                  "<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
              photo}}},
           {"Lab", {{"<< " + kDCT + " /ColorSpace [/Lab << /WhitePoint [1 1 1] >>] >>", photo}}},
           {"JPEG components disagree", {{"<< " + kDCT + " /ColorSpace /DeviceGray >>", photo}}},
           {"colour transform outside the data",
            {{"<< " + kDCT + " /ColorSpace /DeviceRGB /DecodeParms << /ColorTransform 0 >> >>",
              photo}}},
           {"not JPEG data",
            {{"<< " + kDCT + " /ColorSpace /DeviceRGB >>", "\xFF\xD8\xFF\xE0 this is no JPEG"}}},
           {"two filters",
            {{"<< /Width 400 /Height 300 /BitsPerComponent 8 /ColorSpace "
              "/DeviceRGB /Filter [/FlateDecode /FlateDecode] >>",
              testing::Deflate(rgb)}}},
           {"data too short", {{"<< " + kFlateRGB + " >>", testing::Deflate(Raw(400, 100, 3))}}},
           {"data does not inflate", {{"<< " + kFlateRGB + " >>", "not deflated at all"}}},
           {"no width",
            {{"<< /Height 300 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
              "/Filter /FlateDecode >>",
              rgb}}},
           {"zero height",
            {{"<< /Width 400 /Height 0 /BitsPerComponent 8 /ColorSpace "
              "/DeviceRGB /Filter /FlateDecode >>",
              rgb}}},
           {"claims more than the decoding limit",
            {{"<< /Width 100000 /Height 100000 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
              "/Filter /FlateDecode >>",
              rgb}}},
           {"small JPEG that doesn't get smaller",
            {{"<< /Width 16 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
              "/Filter /DCTDecode >>",
              JPEG(Photo(16, 16), 10)}}},
       }) {
    SCOPED_TRACE(c.label);
    const std::string pdf = WithImages(c.pictures);
    Result<Compressed> got = Compress(Context::Background(), pdf, preset);
    // Even broken image data must not fail the whole document: the call succeeds and the image is
    // passed through.
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->reencoded, 0);
    auto in = testing::Open(pdf);
    auto out = testing::Open(got->pdf);
    ASSERT_TRUE(in && out);
    std::vector<QPDFObjectHandle> before = Images(*in), after = Images(*out);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
      // Compares the dictionaries' contents as text, so an added, dropped or altered key shows up,
      // not just a changed size or filter.
      EXPECT_EQ(after[i].getDict().unparseResolved(), before[i].getDict().unparseResolved());
    }
  }
}

// Colours under an ICC profile of one or three components are taken as grey or RGB; other
// profiles are left alone.
TEST(CompressTest, ICCProfiles) {
  const std::string photo = JPEG(Photo(400, 300));
  // The JPEG is the same three-component one in both rounds; only the profile's /N differs.
  for (int n : {3, 4}) {
    SCOPED_TRACE(n);
    Builder b;
    // The filler bytes are no real ICC profile, so the round with /N 3 passes only if the choice
    // is made without parsing the profile. The stream is created in the builder's own document
    // because the image dictionary there refers to it.
    QPDFObjectHandle profile = QPDFObjectHandle::newStream(&b.pdf(), std::string(600, 'p'));
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(n));
    QPDFObjectHandle dict = Dict(
        "<< /Width 400 /Height 300 /BitsPerComponent 8 "
        "/Filter /DCTDecode >>");
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newArray(std::vector{
                                       QPDFObjectHandle::newName("/ICCBased"), profile}));
    b.AddImage(b.AddPage(101), dict, photo);
    Result<Compressed> got = Compress(Context::Background(), b.Write(), kSmall);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->reencoded, n == 3 ? 1 : 0);
    auto doc = testing::Open(got->pdf);
    ASSERT_TRUE(doc);
    QPDFObjectHandle cs = Images(*doc).at(0).getDict().getKey("/ColorSpace");
    // A re-encoded image gets a plain name such as /DeviceRGB; one left alone keeps its [/ICCBased
    // ...] array.
    EXPECT_EQ(cs.isName(), n == 3) << cs.unparse();
  }
}

// A soft mask is itself an 8-bit grey image that could be re-encoded; it must stay grey and
// keep its size, and so must the image it masks.
TEST(CompressTest, SoftMaskAndItsImageStay) {
  Builder b;
  QPDFObjectHandle page = b.AddPage(101);
  QPDFObjectHandle mask = QPDFObjectHandle::newStream(&b.pdf(), testing::Deflate(Raw(400, 300, 1)));
  // replaceDict swaps the whole dictionary, so all the keys the mask needs have to be in this
  // text.
  mask.replaceDict(
      Dict("<< /Type /XObject /Subtype /Image /Width 400 /Height 300 "
           "/BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>"));
  QPDFObjectHandle dict = Dict(
      "<< /Width 400 /Height 300 /BitsPerComponent 8 "
      "/ColorSpace /DeviceRGB /Filter /FlateDecode >>");
  // The mask goes in as a reference to the stream object, and the second page below refers to that
  // same object. Compress therefore meets it both as a mask and as an ordinary picture.
  dict.replaceKey("/SMask", mask);
  b.AddImage(page, dict, testing::Deflate(Raw(400, 300, 3)));
  // A second page draws the mask as a picture of its own: still a mask, still left alone.
  QPDFObjectHandle other = b.AddPage(102);
  other.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  other.getKey("/Resources").getKey("/XObject").replaceKey("/M", mask);
  const std::string pdf = b.Write();

  // With an edge of 100, both 400x300 streams would be scaled down if they were treated as plain
  // images, so a count of 0 is meaningful.
  Result<Compressed> got = Compress(Context::Background(), pdf, kSmall);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->reencoded, 0);
  auto doc = testing::Open(got->pdf);
  ASSERT_TRUE(doc);
  QPDFObjectHandle image = Images(*doc).at(0);
  QPDFObjectHandle soft = image.getDict().getKey("/SMask");
  ASSERT_TRUE(soft.isStream());
  EXPECT_EQ(soft.getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
  EXPECT_EQ(soft.getDict().getKey("/Width").getIntValue(), 400);
  EXPECT_EQ(image.getDict().getKey("/Filter").getName(), "/FlateDecode");
}

// The decoded length is capped: a stream that inflates past 512 MiB is not decoded further.
TEST(CompressTest, InflationIsCapped) {
  // 600 MiB of zeros, deflated a megabyte at a time.
  std::string deflated;
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, Z_BEST_SPEED), Z_OK);
    std::string zeros(size_t{1} << 20, '\0');
    std::string chunk(size_t{1} << 16, '\0');
    // Rounds 0 to 599 feed one mebibyte each; the extra round feeds nothing and passes Z_FINISH to
    // write the end of the stream. The 600 MiB are never held in memory at once.
    for (int i = 0; i <= 600; ++i) {
      z.next_in = reinterpret_cast<Bytef*>(zeros.data());
      z.avail_in = i < 600 ? static_cast<uInt>(zeros.size()) : 0;
      // A completely filled output buffer means deflate may have more to give, so it is called
      // again until it leaves room. Stopping sooner would lose compressed bytes.
      do {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        deflate(&z, i < 600 ? Z_NO_FLUSH : Z_FINISH);
        deflated.append(chunk.data(), chunk.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  // The dictionary claims 10x10 grey pixels, just 100 bytes, so a check of the claimed size would
  // let it pass. The limit has to act on the data while it inflates.
  const std::string pdf =
      WithImages({{"<< /Width 10 /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                   "/Filter /FlateDecode >>",
                   deflated}});
  Result<Compressed> got = Compress(Context::Background(), pdf, kExtreme);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->reencoded, 0);
}

// PDF viewers ignore the EXIF orientation inside a JPEG; so must the re-encoding.
TEST(CompressTest, EXIFOrientationIsNotApplied) {
  std::string jpeg = JPEG(Photo(1600, 800, /*split=*/true));
  // An APP1 Exif segment with orientation 6 (turn 90 degrees clockwise) after the SOI marker.
  const std::string tiff = std::string("MM\0\x2a\0\0\0\x08\0\x01", 10) +
                           std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) +
                           std::string("\0\0\0\0", 4);
  // The explicit length keeps the two zero bytes; building from the literal alone would stop after
  // "Exif".
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, stored
  // high byte first as 00 22.
  const size_t length = exif.size() + 2;
  jpeg.insert(2, std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                     static_cast<char>(length & 0xFF) + exif);
  // Proves that the hand-made segment is readable. Without this, a malformed one would be ignored
  // and the test would pass without testing anything.
  ASSERT_EQ(imaging::JPEGOrientation(jpeg), 6);

  const std::string pdf =
      WithImages({{"<< /Width 1600 /Height 800 /BitsPerComponent 8 "
                   "/ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                   jpeg}});
  Result<Compressed> got = Compress(Context::Background(), pdf, kExtreme);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->reencoded, 1);
  auto doc = testing::Open(got->pdf);
  ASSERT_TRUE(doc);
  QPDFObjectHandle image = Images(*doc).at(0);
  // 1600x800 scaled by 0.8. Applying the orientation would give 640x1280 instead.
  EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), 1280);
  EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), 640);
  auto raw = image.getRawStreamData();
  imaging::Decoded decoded =
      imaging::Decode(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()));
  ASSERT_TRUE(decoded.image.has_value());
  // Samples from the middle row, each 100 pixels in from its side and far from the seam at 640,
  // where scaling and JPEG blend the two colours. The wide thresholds allow for encoding loss
  // around 230 and 20.
  const uint8_t* left = decoded.image->Row(320) + 100 * 4;
  const uint8_t* right = decoded.image->Row(320) + 1180 * 4;
  EXPECT_GT(left[0], 180);
  EXPECT_LT(left[2], 80);
  EXPECT_GT(right[2], 180);
}

TEST(CompressTest, PresetsDecideTheSize) {
  const std::string pdf =
      WithImages({{"<< /Width 3000 /Height 2000 /BitsPerComponent 8 "
                   "/ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                   JPEG(Photo(3000, 2000))}});
  // Filled in the order of the list below, so the index comparisons at the end rely on that list
  // going from the smallest edge to the largest. The 3000-pixel source exceeds all three edges, so
  // each preset has to scale it.
  std::vector<size_t> sizes;
  for (const auto& [name, width] : std::initializer_list<std::pair<std::string, int>>{
           {"extreme", 1280}, {"recommended", 1920}, {"less", 2560}}) {
    SCOPED_TRACE(name);
    Result<Compressed> got = Compress(Context::Background(), pdf, Presets().at(name));
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    auto doc = testing::Open(got->pdf);
    ASSERT_TRUE(doc);
    EXPECT_EQ(Images(*doc).at(0).getDict().getKey("/Width").getIntValue(), width);
    sizes.push_back(got->pdf.size());
  }
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[1], sizes[2]);
}

TEST(CompressTest, NoImagesAndNothingGained) {
  // A document of vector pages, once made compact, can't get smaller: it comes back as it is.
  Result<Compressed> first = Compress(Context::Background(), testing::Pages(20), kExtreme);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ(first->reencoded, 0);
  // Feeds the first result back in. Equality is checked on the bytes, so a rewritten file of the
  // same length would not pass either.
  Result<Compressed> again = Compress(Context::Background(), first->pdf, kExtreme);
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_EQ(again->pdf, first->pdf);
}

TEST(CompressTest, DuplicateStreamsBecomeOne) {
  // Two pages with the same picture stored twice (a CMYK JPEG, which stays as it is).
  const std::string photo = JPEG(Photo(800, 600));
  const Picture cmyk{
      "<< /Width 800 /Height 600 /BitsPerComponent 8 /ColorSpace /DeviceCMYK "
      "/Filter /DCTDecode >>",
      photo};
  const std::string pdf = WithImages({cmyk, cmyk});
  Result<Compressed> got = Compress(Context::Background(), pdf, kExtreme);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // Dropping one copy saves about a whole photo; half of one is asked for, which leaves room for
  // changes elsewhere in the file.
  EXPECT_LT(got->pdf.size(), pdf.size() - photo.size() / 2);
  auto doc = testing::Open(got->pdf);
  ASSERT_TRUE(doc);
  std::vector<QPDFObjectHandle> images = Images(*doc);
  ASSERT_EQ(images.size(), 2u);
  // Equal object and generation numbers mean that both pages refer to one stream, not to two with
  // the same content.
  EXPECT_EQ(images[0].getObjGen(), images[1].getObjGen());
  EXPECT_THAT(testing::Problems(got->pdf), IsEmpty());
}

// Images are re-encoded in parallel; the output is the same on every run.
TEST(CompressTest, SameOutputEveryRun) {
  std::vector<Picture> pictures;
  for (int i = 0; i < 12; ++i) {
    // The height runs from 300 to 311, so no two pictures are equal and merging duplicates cannot
    // hide one. Width stays the longer edge, which is why all twelve end up 200 wide.
    pictures.push_back({"<< /Width 400 /Height " + std::to_string(300 + i) +
                            " /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                        JPEG(Photo(400, 300 + i), 90)});
  }
  const std::string pdf = WithImages(pictures);
  const Preset preset{45, 200};
  Result<Compressed> first = Compress(Context::Background(), pdf, preset);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ(first->reencoded, 12);
  for (int run = 0; run < 3; ++run) {
    Result<Compressed> again = Compress(Context::Background(), pdf, preset);
    ASSERT_TRUE(again.has_value());
    // Byte equality demands that the order in which parallel work finishes leaves no trace in the
    // file, such as in object numbering.
    EXPECT_EQ(again->pdf, first->pdf);
  }
  auto doc = testing::Open(first->pdf);
  ASSERT_TRUE(doc);
  std::vector<QPDFObjectHandle> images = Images(*doc);
  ASSERT_EQ(images.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(images[static_cast<size_t>(i)].getDict().getKey("/Width").getIntValue(), 200);
  }
}

TEST(CompressTest, Failures) {
  Result<Compressed> got = Compress(Context::Background(), "not a PDF", kExtreme);
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Message(), ::testing::StartsWith("reading PDF: "));

  Builder b;
  // The file still parses without its page tree, so reading succeeds and the error must come from
  // the validation step, as its prefix shows.
  b.Root().removeKey("/Pages");
  got = Compress(Context::Background(), b.Write(), kExtreme);
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Message(), ::testing::StartsWith("validating PDF: "));

  Context ctx = Context::Background().WithCancel();
  // Cancelled before the call, so the outcome does not depend on timing. The document itself is
  // valid, which leaves cancellation as the reason to fail.
  ctx.Cancel();
  got = Compress(ctx, testing::Pages(2), kExtreme);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), ErrCancelled));
}

}  // namespace
}  // namespace tovik::pdfops
