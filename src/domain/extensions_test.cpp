/*
 * Tables of names and expected answers for Extension and the rules built on it, first for single
 * names, then for lists.
 */
#include "domain/extensions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::domain {
namespace {

TEST(Extension, TakesTheLastElementAndLowerCases) {
  // The Windows path has no "/", so it is one element whose last dot still gives "jpg". Trailing
  // slashes are dropped before the search, so "photos.old/" gives "old", while the dot in
  // "dir.d/file" belongs to an earlier element and is ignored.
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"C:\\Users\\me\\IMG.JPG", "jpg"},
      {"archive.tar.gz", "gz"},
      {".gitignore", ""},
      {"notes.", ""},
      {"README", ""},
      {"photos.old/", "old"},
      {"", ""},
      {"///", ""},
      {"dir.d/file", ""},
      {"storage/Tovik/\xC3\x89T\xC3\x89.\xC3\x89PS", "\xC3\xA9ps"},  // ÉTÉ.ÉPS gives éps
  };
  for (const auto& c : cases) EXPECT_EQ(Extension(c.name), c.want) << c.name;
}

TEST(Extension, SingleNameRules) {
  EXPECT_TRUE(IsImage("a/b/photo.HEIC"));
  EXPECT_FALSE(IsImage("doc.pdf"));
  EXPECT_TRUE(IsPDF("x\\y.Pdf"));
  EXPECT_TRUE(CanEdit("scan.pdf"));
  EXPECT_TRUE(CanEdit("pic.WEBP"));
  EXPECT_FALSE(CanEdit("pic.gif"));
}

TEST(Extension, ListRules) {
  using Names = std::vector<std::string>;
  // One zip among other files still allows zipping, and one name that is neither image nor PDF
  // rules out both PDF offers.
  struct Case {
    Names names;
    bool zip, create_pdf, pdf_tools;
  } cases[] = {
      {{}, false, false, false},
      {{"a.zip", "b.ZIP"}, false, false, false},
      {{"a.zip", "b.txt"}, true, false, false},
      {{"a.png", "b.pdf"}, true, true, false},
      {{"a.pdf", "b.pdf"}, true, false, true},
      {{"a.png", "b.docx"}, true, false, false},
      {{"a.svg"}, true, true, false},
      {{"a.pdf", "b.PDF"}, true, false, true},
      {{"a.pdf", "b.png"}, true, true, false},
      {{"storage/Tovik/x.pdf", "C:\\in\\y.pdf"}, true, false, true},
  };
  for (const auto& c : cases) {
    std::string label = ::testing::PrintToString(c.names);
    EXPECT_EQ(CanShowZip(c.names), c.zip) << label;
    EXPECT_EQ(CanShowCreatePdf(c.names), c.create_pdf) << label;
    EXPECT_EQ(CanShowPdfTools(c.names), c.pdf_tools) << label;
  }
}

}  // namespace
}  // namespace tovik::domain
