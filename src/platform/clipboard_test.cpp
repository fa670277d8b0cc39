/*
 * Checks the clipboard readers and writers, and the parsing of file URIs, against a clipboard held
 * in memory. A test puts bytes under target names, hands the fake's access callbacks to the
 * function it checks, and then looks at the result or at the recorded writes. The callbacks point
 * back into the fake, so it has to outlive the access made from it. The image tests build their
 * own bitmap from a PNG, so both forms hold the same picture.
 */
#include "platform/clipboard.hpp"

#include <gtest/gtest.h>

#include <map>

#include "imaging/testing/fixtures.hpp"
#include "platform/file_uri.hpp"

namespace tovik::platform {
namespace {

// A clipboard in memory: what an owner offers, what was asked for and what was written.
struct FakeClipboard {
  std::map<std::string, std::string> offered;
  std::vector<std::string> asked;
  std::vector<std::vector<ClipboardData>> written;
  // Makes reads fail with ErrClipboardBusy, while writes still succeed.
  bool mute = false;

  ClipboardAccess Access() {
    return ClipboardAccess{[this](const std::string& target) -> Result<std::optional<std::string>> {
                             asked.push_back(target);
                             // Checked before the lookup, so a mute owner gives an error even for
                             // a target it does not offer. A target that is missing is a success
                             // holding nothing.
                             if (mute) return Fail(ErrClipboardBusy);
                             auto it = offered.find(target);
                             if (it == offered.end()) return std::optional<std::string>();
                             return std::optional<std::string>(it->second);
                           },
                           [this](std::vector<ClipboardData> forms) -> Result<void> {
                             // One entry for each write call, so a size of 1 in the tests shows
                             // that the forms were handed over together.
                             written.push_back(std::move(forms));
                             return {};
                           }};
  }
};

TEST(ClipboardFiles, WrittenAsAURIListAndACopyForGnome) {
  FakeClipboard clipboard;
  ASSERT_TRUE(WriteClipboardFiles(clipboard.Access(), {"/tmp/a b/one.txt", "/tmp/a b/100%.png"}));
  ASSERT_EQ(clipboard.written.size(), 1u);
  // The comparison fixes the order of the forms too. The URI list ends each line with CRLF; the
  // Gnome form starts with the word copy, uses bare LF and has none at the end. A percent sign in
  // a name is itself escaped: 100%.png becomes 100%25.png.
  EXPECT_EQ(clipboard.written[0],
            (std::vector<ClipboardData>{
                {"text/uri-list", "file:///tmp/a%20b/one.txt\r\nfile:///tmp/a%20b/100%25.png\r\n"},
                {"x-special/gnome-copied-files",
                 "copy\nfile:///tmp/a%20b/one.txt\nfile:///tmp/a%20b/100%25.png"}}));
}

TEST(ClipboardFiles, AnEmptyListLeavesTheClipboardAlone) {
  FakeClipboard clipboard;
  auto r = WriteClipboardFiles(clipboard.Access(), {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNoFiles));
  // The refusal has to come before the write callback, or the user's earlier copy would be lost.
  EXPECT_TRUE(clipboard.written.empty());
}

TEST(ClipboardFiles, RelativePathsAreRefused) {
  FakeClipboard clipboard;
  EXPECT_FALSE(WriteClipboardFiles(clipboard.Access(), {"a.txt"}));
  EXPECT_TRUE(clipboard.written.empty());
}

TEST(ClipboardFiles, ReadBackInTheirOrderFromEitherForm) {
  struct Case {
    std::string target, data;
    std::vector<std::string> paths;
  };
  // Order is kept, not sorted: 3.txt stays before 1.txt. Comment lines and http addresses are
  // dropped, a bare LF ends a line as well as CRLF does, and the leading copy or cut is not taken
  // for a path.
  const Case cases[] = {
      {"text/uri-list",
       "file:///c/3.txt\r\n# comment\r\nfile:///a/1%20x.txt\r\nhttp://x/y\r\n",
       {"/c/3.txt", "/a/1 x.txt"}},
      {"text/uri-list", "file:///only\n", {"/only"}},
      {"x-special/gnome-copied-files",
       "copy\nfile:///b/2.txt\nfile:///a/1.txt",
       {"/b/2.txt", "/a/1.txt"}},
      {"x-special/gnome-copied-files", "cut\nfile:///b/2.txt\n", {"/b/2.txt"}},
  };
  for (const Case& c : cases) {
    FakeClipboard clipboard;
    clipboard.offered[c.target] = c.data;
    auto paths = ReadClipboardFiles(clipboard.Access());
    ASSERT_TRUE(paths) << c.data;
    EXPECT_EQ(*paths, c.paths) << c.data;
  }
}

TEST(LocalFilePath, OnlyAnEmptyHostOrLocalhostNamesALocalFile) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  } const cases[] = {
      {"file:///tmp/a.txt", "/tmp/a.txt"},
      {"file://localhost/tmp/a.txt", "/tmp/a.txt"},
      {"file://LocalHost/tmp/a%20b.txt", "/tmp/a b.txt"},
      {"file:/tmp/a.txt", "/tmp/a.txt"},
      {"FILE:///tmp/a.txt", "/tmp/a.txt"},
      {"file://otherhost/tmp/a.txt", std::nullopt},
      {"file://127.0.0.1/tmp/a.txt", std::nullopt},
      {"file://localhost.example/tmp/a.txt", std::nullopt},
      {"file://user@localhost/tmp/a.txt", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/a%2Fb", std::nullopt},
      {"file:///tmp/%zz", std::nullopt},
      {"file:relative", std::nullopt},
      {"http://localhost/tmp/a.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalFilePath(c.uri), c.path) << c.uri;
  // In a list, other machines' files are left out and the rest kept in order.
  EXPECT_EQ(ParseFileList("text/uri-list",
                          "file://otherhost/etc/passwd\r\nfile:///a\r\nfile://localhost/b\r\n"),
            (std::vector<std::string>{"/a", "/b"}));
}

TEST(ClipboardFiles, NoFileListGivesAnEmptyList) {
  FakeClipboard clipboard;
  clipboard.offered["UTF8_STRING"] = "text";
  auto paths = ReadClipboardFiles(clipboard.Access());
  // Having other content is no failure: the result is a success with an empty vector.
  ASSERT_TRUE(paths);
  EXPECT_TRUE(paths->empty());
}

TEST(ClipboardText, WrittenAsUTF8WithInvalidBytesReplaced) {
  FakeClipboard clipboard;
  ASSERT_TRUE(WriteClipboardText(clipboard.Access(), "a\xff\xf0\x9f\x98\x80"));
  ASSERT_EQ(clipboard.written.size(), 1u);
  for (const ClipboardData& form : clipboard.written[0]) {
    // The byte ff can't occur in UTF-8 and becomes U+FFFD (ef bf bd); the four valid bytes after
    // it stay as they are.
    EXPECT_EQ(form.data, "a\xef\xbf\xbd\xf0\x9f\x98\x80") << form.target;
  }
  EXPECT_EQ(clipboard.written[0].front().target, "UTF8_STRING");
}

TEST(ClipboardText, ReadOrEmpty) {
  FakeClipboard clipboard;
  EXPECT_EQ(ReadClipboardText(clipboard.Access()), "");
  clipboard.offered["text/plain;charset=utf-8"] = "\xf0\x9f\x98\x80 hi";
  EXPECT_EQ(ReadClipboardText(clipboard.Access()), "\xf0\x9f\x98\x80 hi");
}

TEST(ClipboardText, ReadUpToTheFirstNulAsUTF8) {
  FakeClipboard clipboard;
  // The length is given because a string built from the bare literal would stop at the NUL. The 10
  // bytes are four before it, the NUL itself and five after it.
  clipboard.offered["UTF8_STRING"] = std::string("a\xff b\0after", 10);
  EXPECT_EQ(ReadClipboardText(clipboard.Access()), "a\xef\xbf\xbd b");
  clipboard.offered["UTF8_STRING"] = std::string("\0hidden", 7);
  EXPECT_EQ(ReadClipboardText(clipboard.Access()), "");
}

TEST(Clipboard, ABusyOwnerIsReported) {
  FakeClipboard clipboard;
  clipboard.mute = true;
  // A busy owner must not look like an empty clipboard, so each reader has to pass the error on.
  EXPECT_TRUE(Is(ReadClipboardText(clipboard.Access()).error(), ErrClipboardBusy));
  EXPECT_TRUE(Is(ReadClipboardFiles(clipboard.Access()).error(), ErrClipboardBusy));
  EXPECT_TRUE(Is(ReadClipboardPNG(clipboard.Access()).error(), ErrClipboardBusy));
}

// A BMP file of the image: the 14-byte file header, then the bitmap as DecodeDIB reads it.
std::string BMPFile(const std::string& png) {
  auto image = imaging::Decode(png).image;
  EXPECT_TRUE(image);
  // The header's 40 bytes start as zeros, so the fields not set below stay zero.
  std::string dib(40, '\0');
  // Writes the value little-endian, lowest byte first: 40 becomes 28 00 00 00.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(image->width));
  // A negative height marks rows stored from the top down, so the loop below can append them in
  // the image's own order.
  put32(8, static_cast<uint32_t>(-image->height));
  dib[12] = 1;
  dib[14] = 32;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      // The image holds red, green, blue, alpha; the bitmap wants blue first, so bytes 0 and 2
      // change places. With four bytes a pixel, rows need no padding.
      const uint8_t* p = image->Row(y) + 4 * x;
      dib += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]),
              static_cast<char>(p[3])};
    }
  }
  std::string file = "BM" + std::string(12, '\0');
  // Where the pixels start: 14 bytes of file header plus 40 of bitmap header.
  file[10] = 54;
  return file + dib;
}

TEST(ClipboardPNG, PNGBytesComeAsTheyAre) {
  FakeClipboard clipboard;
  std::string png = *imaging::EncodePNG(imaging::fixtures::Pattern(5, 3));
  clipboard.offered["image/png"] = png;
  clipboard.offered["image/bmp"] = BMPFile(png);
  auto got = ReadClipboardPNG(clipboard.Access());
  ASSERT_TRUE(got);
  // Both forms are offered, and equality byte for byte shows that the PNG wins and is not encoded
  // anew.
  EXPECT_EQ(*got, std::optional<std::string>(png));
}

TEST(ClipboardPNG, ABitmapAloneOrBesideBrokenPNGIsMadePNG) {
  std::string png = *imaging::EncodePNG(imaging::fixtures::Solid(4, 2, 10, 20, 30, 255));
  for (std::string broken : {std::string("not png"), std::string(), std::string("none")}) {
    FakeClipboard clipboard;
    // The word none is a marker that leaves the PNG offer out; the other values are offered as the
    // PNG's bytes.
    if (broken != "none") clipboard.offered["image/png"] = broken;
    clipboard.offered["image/bmp"] = BMPFile(png);
    auto got = ReadClipboardPNG(clipboard.Access());
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_TRUE(*got);
    auto image = imaging::Decode(**got).image;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 2);
    // The blue byte of the last pixel in the last row. Had red and blue been swapped on the way,
    // it would be 10.
    EXPECT_EQ(image->Row(1)[4 * 3 + 2], 30);
  }
}

TEST(ClipboardPNG, NoImageOrABrokenBitmap) {
  FakeClipboard clipboard;
  auto none = ReadClipboardPNG(clipboard.Access());
  // Two layers are checked: the read succeeds, and the optional inside it is empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  clipboard.offered["image/bmp"] = "BM too short";
  auto broken = ReadClipboardPNG(clipboard.Access());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(Is(broken.error(), imaging::ErrBadDIB));
  // At 62 bytes this is longer than both headers together (54), so unlike the case above it isn't
  // cut short; it lacks the BM signature.
  clipboard.offered["image/bmp"] = "XX" + std::string(60, '\0');
  EXPECT_TRUE(Is(ReadClipboardPNG(clipboard.Access()).error(), imaging::ErrBadDIB));
}

}  // namespace
}  // namespace tovik::platform
