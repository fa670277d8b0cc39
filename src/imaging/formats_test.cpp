/*
 * Checks format detection and header measuring against files built in memory. Small helpers
 * assemble boxes and integers byte by byte for AVIF, TIFF and broken headers, while the fixtures
 * encode whole pictures. Size gets the full data or a prefix of it, and SizeOf runs over a reader
 * that counts its calls, so the tests cover both the answer and its cost in reads. Several tables
 * compare the exact error text, so rewording a message in a header reader means changing them too.
 * Literals with embedded NULs carry the s suffix, without which they would end at the first one.
 */
#include <gtest/gtest.h>

#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"

namespace tovik::imaging {
namespace {

using namespace std::string_literals;

std::string BE32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// The size field counts its own 8-byte header: Box("ipma", "x") announces 9.
std::string Box(std::string_view type, std::string_view payload) {
  return BE32(static_cast<uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}
// Four version and flag bytes come before the sides, which makes a box of 20 bytes.
std::string Ispe(uint32_t w, uint32_t h) { return Box("ispe", "\0\0\0\0"s + BE32(w) + BE32(h)); }
// After the major brand come four bytes of minor version and the compatible brand mif1. Detect
// must still go by the major brand, or an AVIF built here would count as "heic".
std::string Ftyp(std::string_view brand) {
  return Box("ftyp", std::string(brand) + "\0\0\0\0mif1"s);
}
// An AVIF whose "ipco" holds `properties`, after a handler box the walk must pass over.
std::string AVIF(const std::string& properties) {
  // The four leading zeros are the version and flags of "meta", which precede its child boxes.
  std::string meta = "\0\0\0\0"s + Box("hdlr", "\0\0\0\0\0\0\0\0pict"s) +
                     Box("iprp", Box("ipco", properties) + Box("ipma", "x"));
  return Ftyp("avif") + Box("free", "padding") + Box("meta", meta) + Box("mdat", "pixels");
}

TEST(Detect, Signatures) {
  // The box size stands in a literal of its own because a \x escape takes in all hex digits that
  // follow, and the f of "ftyp" is one. The "ftypavi" case is 11 bytes long, one short of a full
  // brand.
  struct Case {
    std::string data;
    std::string format;  // "" for unknown
  } cases[] = {
      {"\x89PNG\r\n\x1a\n", "png"},
      {"\xFF\xD8\xFF\xE0", "jpeg"},
      {"\xFF\xD8\xFF", "jpeg"},
      {"\xFF\xD8", ""},
      {"GIF89a", "gif"},
      {"GIF8", "gif"},
      {"BM", "bmp"},
      {"B", ""},
      {"II*\0"s, "tiff"},
      {"MM\0*"s, "tiff"},
      {"MM*\0"s, ""},
      {"RIFF\0\0\0\0WEBPVP8 "s, "webp"},
      {"RIFF\0\0\0\0WAVE"s, ""},
      {"\0\0\0\x1c"
       "ftypavif"s,
       "avif"},
      {"\0\0\0\x1c"
       "ftypavis"s,
       "avif"},
      {"\0\0\0\x1c"
       "ftypheic"s,
       "heic"},
      {"\0\0\0\x1c"
       "ftypmif1"s,
       "heic"},
      {"\0\0\0\x1c"
       "ftypmsf1"s,
       "heic"},
      {"\0\0\0\x1c"
       "ftypmp42"s,
       ""},
      {"\0\0\0\x1c"
       "ftypavi"s,
       ""},
      {"", ""},
      {"<svg></svg>", ""},
  };
  for (const auto& c : cases) {
    auto got = Detect(c.data);
    if (c.format.empty()) {
      EXPECT_TRUE(!got && Is(got.error(), ErrUnknownFormat)) << Quote(c.data);
    } else {
      // value_or turns a failed detection into a plain mismatch instead of reading a value that is
      // not there.
      EXPECT_EQ(got.value_or("error"), c.format) << Quote(c.data);
    }
  }
}

TEST(Size, FromHeaders) {
  using fixtures::Pattern;
  std::string jpeg = fixtures::EncodeJPEG(Pattern(33, 17), {.orientation = 6});
  std::string webp_lossy = fixtures::EncodeWebP(Pattern(31, 9), false);
  std::string webp_lossless = fixtures::EncodeWebP(Pattern(30, 8), true);
  // A VP8X header alone says the canvas size (minus one, 24 bits each).
  std::string vp8x = "RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\x10\0\0\0\x7f\x07\0\x37\x04\0"s;
  // The GIF case wants the 300x200 screen and not its 1x1 frame. Of the three ispe boxes in "avif"
  // the largest wins, though it is neither first nor last; in "avif equal" both cover 600 pixels,
  // so the first stays.
  struct Case {
    std::string name;
    std::string data;
    Dimensions want;
  } cases[] = {
      {"png", *EncodePNG(Pattern(7, 5)), {7, 5}},
      {"jpeg", jpeg, {33, 17}},  // Size reports the stored size, not the upright one
      {"gif", fixtures::EncodeGIF(300, 200, {0, 0xffffff}, {{0, 0, 1, 1, {1}}}), {300, 200}},
      {"tiff le", fixtures::EncodeTIFF(Pattern(12, 3)), {12, 3}},
      {"tiff be", fixtures::EncodeTIFF(Pattern(3, 12), {.big_endian = true}), {3, 12}},
      {"webp lossy", webp_lossy, {31, 9}},
      {"webp lossless", webp_lossless, {30, 8}},
      {"webp vp8x", vp8x, {1920, 1080}},
      {"avif", AVIF(Ispe(64, 64) + Ispe(1920, 1080) + Ispe(100, 100)), {1920, 1080}},
      // A later offer replaces the kept one only when it is strictly larger.
      {"avif equal", AVIF(Ispe(30, 20) + Ispe(20, 30)), {30, 20}},
  };
  for (const auto& c : cases) {
    auto got = Size(c.data);
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.name;
    // The header alone is enough.
    auto head = Size(c.data.substr(0, 4096));
    EXPECT_TRUE(head && *head == c.want) << c.name;
  }
}

TEST(Size, JPEGWithLargeExifStillFitsInPrefix) {
  std::string jpeg = fixtures::EncodeJPEG(fixtures::Pattern(1200, 900), {.orientation = 3});
  // Without this the prefix could be the whole file, and the test would prove nothing about
  // cutting it.
  ASSERT_GT(jpeg.size(), 4096u);
  auto got = Size(std::string_view(jpeg).substr(0, 4096));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (Dimensions{1200, 900}));
}

// MemoryReader, counting the reads and the bytes asked for.
struct CountingReader {
  std::string_view data;
  int reads = 0;
  size_t bytes = 0;

  ReadAt Reader() {
    // The lambda captures this, so the CountingReader must stay in place and outlive the reader it
    // returns.
    return [this, inner = MemoryReader(data)](uint64_t offset, std::span<char> out) {
      ++reads;
      // Counts what is asked for, not what arrives, which is also how Bytes charges its budget.
      bytes += out.size();
      return inner(offset, out);
    };
  }
};

std::string BE16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string LE16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// Camera photos put their frame header behind an EXIF block with a thumbnail, and many TIFF
// writers put the directory after the pixels: neither lies within the first 4,096 bytes.
TEST(SizeOf, ReadsOnToHeadersBeyondThePrefix) {
  using fixtures::Pattern;
  const std::string camera =
      fixtures::EncodeJPEG(Pattern(640, 480), {.orientation = 6, .thumbnail = 320});
  // Five full application segments (320 KiB) before the frame: skipped by their lengths.
  std::string padded = camera;
  // Inserted right after the two SOI bytes. The length counts its own two bytes, so 65,535 goes
  // with 65,533 of filler. Skipping by lengths costs about one read for each jump, within the
  // limit of 8, while reading straight through would take some 80 chunks of 4,096 bytes.
  for (int i = 0; i < 5; ++i) padded.insert(2, "\xFF\xE2"s + BE16(65535) + std::string(65533, 'm'));
  const std::string tiff = fixtures::EncodeTIFF(Pattern(300, 200));
  const std::string tiff_be = fixtures::EncodeTIFF(Pattern(200, 300), {.big_endian = true});
  const std::string png = *EncodePNG(Pattern(7, 5));
  struct Case {
    std::string name;
    std::string_view data;
    Dimensions want;
    int max_reads;
  } cases[] = {
      {"camera jpeg", camera, {640, 480}, 2},
      {"jpeg behind 320 KiB of segments", padded, {640, 480}, 8},
      {"tiff directory at the end", tiff, {300, 200}, 2},
      {"big-endian tiff directory at the end", tiff_be, {200, 300}, 2},
      {"png", png, {7, 5}, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name != "png") {
      // Proves that the case needs a second read; a header inside the prefix would make the read
      // counts below meaningless.
      ASSERT_FALSE(Size(c.data.substr(0, 4096))) << "the header lies within the prefix";
    }
    CountingReader counting{c.data};
    auto got = SizeOf(counting.Reader());
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(Size(c.data).value_or(Dimensions{}), c.want);
    EXPECT_LE(counting.reads, c.max_reads);
    EXPECT_LE(counting.bytes, kMaxHeaderRead);
  }
}

TEST(SizeOf, StopsAtItsReadBudget) {
  const std::string jpeg = fixtures::EncodeJPEG(fixtures::Pattern(64, 48));
  // A megabyte of bytes that are no marker before the frame header.
  std::string filled = jpeg;
  // The filler goes before the first quantization table. JPEGSize steps through it byte by byte,
  // and crossing 1,048,576 bytes would take 256 chunks, so the budget ends first and the missing
  // byte is reported as truncation.
  filled.insert(jpeg.find("\xFF\xDB"), std::string(1 << 20, 'x'));
  // A directory of 65,535 entries, none of them the width.
  std::string tiff = "II*\0\x08\0\0\0"s + LE16(65535);
  // Each entry has 12 bytes: tag 300, type 3, count 1, value 0. When the budget runs out in the
  // middle of these 786,420 bytes, TIFFSize leaves its loop and finds neither side set.
  for (int i = 0; i < 65535; ++i) tiff += LE16(300) + LE16(3) + "\1\0\0\0\0\0\0\0"s;
  const std::pair<std::string, std::string> cases[] = {
      {filled, "reading jpeg header: jpeg: truncated header"},
      {tiff, "reading tiff header: tiff: missing image width or length"},
  };
  for (const auto& [data, want] : cases) {
    CountingReader counting{data};
    auto got = SizeOf(counting.Reader());
    ASSERT_FALSE(got) << want;
    EXPECT_EQ(got.error().Message(), want);
    EXPECT_LE(counting.bytes, kMaxHeaderRead);
    // The whole file in memory has no such limit.
    EXPECT_TRUE(Size(data) || data == tiff);
  }

  // A failed read is the error.
  const std::string camera = fixtures::EncodeJPEG(fixtures::Pattern(64, 48), {.thumbnail = 320});
  int reads = 0;
  auto failing = [&](uint64_t offset, std::span<char> out) -> Result<size_t> {
    // The first read has to succeed so that the format is known and the message can name it. The
    // second, for the frame header behind the thumbnail, fails.
    if (++reads > 1) return Fail(Error("disk on fire"));
    return MemoryReader(camera)(offset, out);
  };
  auto got = SizeOf(failing);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "reading jpeg header: disk on fire");
}

TEST(Size, AVIFBoxWalk) {
  // A 64-bit box size and a box running to the end (size 0).
  std::string inner = "\0\0\0\0"s + Box("iprp", Box("ipco", Ispe(640, 480)));
  // A size field of 1 means that the real size follows the type in 64 bits. The header is then 16
  // bytes long, hence 16 + inner.size().
  std::string large =
      "\0\0\0\x01meta\0\0\0\0"s + BE32(static_cast<uint32_t>(16 + inner.size())) + inner;
  EXPECT_EQ(Size(Ftyp("avif") + large).value_or(Dimensions{}), (Dimensions{640, 480}));
  std::string to_end = "\0\0\0\0meta\0\0\0\0"s + Box("iprp", Box("ipco", Ispe(8, 9)));
  EXPECT_EQ(Size(Ftyp("avif") + to_end).value_or(Dimensions{}), (Dimensions{8, 9}));
  // A box larger than what remains is cut to it.
  std::string cut = "\0\0\x10\0meta\0\0\0\0"s + Box("iprp", Box("ipco", Ispe(5, 6)));
  // The size 0x1000 announces 4,096 bytes, far more than the string holds, yet the ispe inside is
  // still found.
  EXPECT_EQ(Size(Ftyp("avif") + cut).value_or(Dimensions{}), (Dimensions{5, 6}));

  // In the case with two "meta" boxes the first is empty, and the good one after it must not be
  // used instead. The short ispe ends after its width of 16 and has no height.
  const std::string failing[] = {
      AVIF(""),                                             // no ispe
      AVIF(Box("ispe", "\0\0\0\0\0\0\0\x10"s)),             // ispe too short
      AVIF(Ispe(0, 100)),                                   // zero width
      Ftyp("avif") + Box("iprp", Box("ipco", Ispe(1, 1))),  // ipco outside meta
      Ftyp("avif") + Box("meta", "") +
          Box("meta", "\0\0\0\0"s + Box("iprp", Box("ipco", Ispe(1, 1)))),
      Ftyp("avif") + "\0\0\0\x04meta"s + Ispe(1, 1),  // size below the header ends the walk
      Ftyp("avif") + "\0\0\0\x01meta\0\0\0"s,         // 64-bit size cut short
  };
  for (const auto& data : failing) {
    auto got = Size(data);
    EXPECT_TRUE(!got && Is(got.error(), ErrNoAVIFSize)) << Quote(data);
  }
}

TEST(Size, HEICIsNotSupported) {
  // The size 0x18 is the whole box: 8 of header, 4 of brand, 4 of version and 8 of compatible
  // brands. SizeFrom turns HEIC away before any header reader runs, so the message lacks the
  // "reading" prefix.
  auto got = Size(
      "\0\0\0\x18"
      "ftypheic\0\0\0\0mif1heic"s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrNotSupported));
  EXPECT_EQ(got.error().Message(), "imaging: format not supported: heic");
}

TEST(Size, BadHeaders) {
  std::string png = *EncodePNG(fixtures::Pattern(7, 5));
  std::string bad_depth = png;
  // The depth sits at byte 24: 8 of signature, 4 of length, 4 of type and 8 for the two sides.
  bad_depth[24] = 3;                                                               // RGB at 3 bits
  // One entry with tag 256, type 4, count 1 and value 0. The zero is kept as the width and then
  // refused.
  std::string zero_tiff = "II*\0\x08\0\0\0\x01\0\0\x01\x04\0\x01\0\0\0\0\0\0\0"s;  // width 0
  // SizeFrom supplies the "reading ... header" part and the format's reader the rest. In the 0xE1
  // case the segment length 0x4000 jumps 16,384 bytes ahead, past the end of the data, hence
  // "truncated header".
  const std::pair<std::string, std::string> cases[] = {
      {png.substr(0, 20), "reading png header: png: truncated header"},
      {bad_depth, "reading png header: png: invalid bit depth 3 for color type 2"},
      {"\xFF\xD8\xFF\xDA\0\x02"s,
       "reading jpeg header: jpeg: no frame header before the image data"},
      {"\xFF\xD8\xFF\xC3\0\x0b\x08\0\x10\0\x10\x01\x01\x11\0"s,
       "reading jpeg header: jpeg: unsupported coding process (marker 0xC3)"},
      {"\xFF\xD8\xFF\xE1\x40\0Exif"s, "reading jpeg header: jpeg: truncated header"},
      {"GIF87", "reading gif header: gif: not a GIF file"},
      {"GIF89a\x01\0", "reading gif header: gif: truncated header"},
      {"BM\0\0\0\0\0\0\0\0\0\0\0\0\x20\0\0\0"s,
       "reading bmp header: bmp: unsupported header size 32"},
      {"II*\0\xff\xff\0\0"s, "reading tiff header: tiff: first directory out of range"},
      {zero_tiff, "reading tiff header: tiff: missing image width or length"},
      {"RIFF\0\0\0\0WEBPVP8L\x05\0\0\0\x2e\0\0\0\0"s,
       "reading webp header: webp: bad lossless signature"},
      {"RIFF\0\0\0\0WEBP"s, "reading webp header: webp: truncated header"},
  };
  for (const auto& [data, want] : cases) {
    auto got = Size(data);
    ASSERT_FALSE(got) << Quote(data);
    EXPECT_EQ(got.error().Message(), want);
  }
}

TEST(Size, SVG) {
  // Halves round up, so 10.5 gives 11, while 8.49 gives 8. A percentage or a negative side makes
  // the viewBox supply both sides: the third case gives 8x8 although its width of 2.5 is usable
  // alone. Of a repeated attribute the last counts. An <svg> inside a comment or an entity
  // declaration is passed over, and 1e400 exceeds the range of a double.
  struct Case {
    std::string data;
    Dimensions want;  // {0, 0}: ErrNoSVGSize
  } cases[] = {
      {R"(<svg width="100%" viewBox="0 0 640 480"></svg>)", {640, 480}},
      {R"(<svg width="10.5px" height="20">)", {11, 20}},
      {R"(<svg width=" 2.5 " height="-3.5" viewBox="0,0 , 7.5,8.49">)", {8, 8}},
      {R"(<svg width="2.5" height="3.5">)", {3, 4}},
      {R"(<?xml version="1.0"?><!-- <svg width="1" height="1"> --><!DOCTYPE svg [<!ENTITY a "<svg>">]><svg width="30" height="40"/>)",
       {30, 40}},
      {R"(<html><body><SVG:Svg Width='5' HEIGHT='6'>)", {5, 6}},
      {R"(<svg width="1" height="2" width="50">)", {50, 2}},
      {R"(<svg width=30 height=40 disabled>)", {30, 40}},
      {R"(<svg width="1&#48;" height="&#x31;2" foo="&unknown;">)", {10, 12}},
      {R"(<svg viewBox="0 0 640">)", {}},
      {R"(<svg viewBox="0 0 640 0" width="0">)", {}},
      {R"(<svg width="3em" height="2mm">)", {}},
      {R"(<svg width="1e400" height="5">)", {}},
      {R"(<svgx width="1" height="1"></svgx>)", {}},
      {R"(<svg width="5" height)", {}},             // ends inside the element
      {R"(<!-- <svg width="5" height="5"> )", {}},  // ends inside a comment
      {"<svg width=\"5\" height=\"5\"\0>"s, {}},    // a NUL can't start an attribute
  };
  for (const auto& c : cases) {
    auto got = Size(c.data);
    if (c.want == Dimensions{}) {
      EXPECT_TRUE(!got && (Is(got.error(), ErrNoSVGSize) ||
                           got.error().Message().starts_with("reading svg: ")))
          << c.data << ": " << (got ? "measured" : got.error().Message());
    } else {
      EXPECT_EQ(got.value_or(Dimensions{}), c.want) << c.data;
    }
  }
}

TEST(Size, SVGReadErrorsAreNotNoSize) {
  // An element name can't start with a digit, so reading fails at <1bad> and never reaches the
  // good <svg> behind it.
  auto got = Size(R"(<1bad><svg width="5" height="5">)");
  ASSERT_FALSE(got);
  EXPECT_FALSE(Is(got.error(), ErrNoSVGSize));
  EXPECT_TRUE(got.error().Message().starts_with("reading svg: ")) << got.error().Message();
}

TEST(Size, SVGMarkerDecidesBeforeTheSignature) {
  // A PNG whose first kilobyte holds "<svg" (here in a text chunk, in mixed case) is measured as
  // SVG and has no size.
  std::string png = *EncodePNG(fixtures::Pattern(7, 5));
  // The length 0x0d covers "Comment", its NUL and the five bytes of "<SvG>": 7 + 1 + 5 = 13.
  std::string text = "\0\0\0\x0dtEXtComment\0<SvG>"s + "CRC!";
  // Byte 33 is the first after IHDR, 8 of signature plus 25 of chunk, so the header itself stays
  // whole.
  png.insert(33, text);
  auto got = Size(png);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrNoSVGSize));
  // Past the first 1,024 bytes the marker no longer counts.
  std::string late = *EncodePNG(fixtures::Pattern(7, 5));
  // The marker starts at byte 33 + 8 + 8 + 1024 = 1073, outside the searched range, so detection
  // goes on to the PNG signature.
  late.insert(33, "\0\0\x04\x08tEXtComment\0"s + std::string(1024, 'x') + "<svg" + "CRC!");
  EXPECT_EQ(Size(late).value_or(Dimensions{}), (Dimensions{7, 5}));
}

}  // namespace
}  // namespace tovik::imaging
