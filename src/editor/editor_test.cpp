/*
 * Exercises the editor's rules with tables of cases, then the size limit with a real mapping. The
 * sample contents below are shared by the signature and save tables, and they carry little more
 * than the signature, since nothing here decodes them. The save table also pins the order of the
 * rules, with inputs that break two at once and name the error that must win.
 */
#include "editor/editor.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <optional>
#include <string>

namespace tovik::editor {
namespace {

const std::string kPNG = "\x89PNG\r\n\x1a\n....";
const std::string kJPEG = "\xFF\xD8\xFF\xE0....";
const std::string kPDF = "%PDF-1.7\n...";
// The explicit length 4 keeps the NULs, where a plain conversion would stop at the first. The
// whole is 12 bytes, the shortest content Detect takes for WebP.
const std::string kWebP = std::string("RIFF") + std::string("\x04\0\0\0", 4) + "WEBP";

TEST(KindOfTest, EditableExtensionsOnly) {
  struct Case {
    std::string name;
    std::string kind;  // empty: not editable
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Scan.PDF", "pdf"},
           {"a.png", "image"},
           {"a.JPG", "image"},
           {"a.jpeg", "image"},
           {"a.webp", "image"},
           {"a.gif", ""},
           {"a.svg", ""},
           {"pdf", ""},
           {".png", ""},
       }) {
    // Both directions are checked: ok must be false exactly when the expected kind is empty, and
    // the kind is compared only when there is one.
    KindResult got = KindOf(c.name);
    EXPECT_EQ(got.ok, !c.kind.empty()) << c.name;
    if (got.ok) {
      EXPECT_EQ(got.kind, c.kind) << c.name;
    }
  }
}

TEST(DetectTest, Signatures) {
  struct Case {
    std::string bytes;
    std::string format;
  };
  // Each signature also appears one byte short, such as WebP cut to 11 bytes. The WAVE case has
  // the full 12 bytes, so only the four bytes at position 8 can rule it out.
  for (const Case& c : std::initializer_list<Case>{
           {kPNG, "png"},
           {"\x89PN", ""},
           {kJPEG, "jpeg"},
           {"\xFF\xD8", ""},
           {kPDF, "pdf"},
           {"%PDF", ""},
           {kWebP, "webp"},
           {kWebP.substr(0, 11), ""},
           {std::string("RIFF\0\0\0\0WAVE", 12), ""},
           {"GIF89a", ""},
           {"", ""},
       }) {
    EXPECT_EQ(Detect(c.bytes), c.format) << Quote(c.bytes);
  }
}

TEST(EditedNameTest, Names) {
  struct Case {
    std::string name;
    std::string format;
    std::string want;
  };
  // Only the last dot splits the name, so "report.final.pdf" keeps "report.final", and "a." loses
  // its dot.
  for (const Case& c : std::initializer_list<Case>{
           {"holiday.png", "webp", "holiday (edited).webp"},
           {"report.final.pdf", "pdf", "report.final (edited).pdf"},
           {"a.jpg", "jpeg", "a (edited).jpg"},
           {"a.JPG", "jpeg", "a (edited).jpg"},
           {"a.jpeg", "jpeg", "a (edited).jpeg"},
           {"a.JPEG", "jpeg", "a (edited).jpeg"},
           {"a.png", "jpeg", "a (edited).jpg"},
           {"README", "png", "README (edited).png"},
           {".png", "png", ".png (edited).png"},
           {"a.", "png", "a (edited).png"},
       }) {
    EXPECT_EQ(EditedName(c.name, c.format), c.want) << c.name;
  }
}

TEST(CheckTest, Rules) {
  struct Case {
    std::string label;
    std::string name;
    std::string bytes;
    std::string mode;
    std::string format;
    // When set, the error Check must give, and want is ignored; when absent, the save must be
    // allowed and equal want.
    std::optional<Error> err;
    Checked want;
  };
  // In "mismatch before mode" both the bytes and the mode are wrong, and the mismatch must win. In
  // "pdf as png" the bytes do fit the requested format, so the refusal can come only from the rule
  // for PDF sources.
  for (const Case& c : std::initializer_list<Case>{
           {"empty beats everything", "a.gif", "", "copy", "", ErrEmpty, {}},
           {"gif is not editable", "a.gif", kPNG, "copy", "png", ErrNotEditable, {}},
           {"no extension", "notes", kPNG, "copy", "", ErrNotEditable, {}},
           {"png name with jpeg bytes", "a.png", kJPEG, "copy", "", ErrFormatMismatch, {}},
           {"png as jpeg copy",
            "a.png",
            kJPEG,
            "copy",
            "jpeg",
            std::nullopt,
            {"jpeg", "a (edited).jpg", false}},
           {"png as jpeg overwrite", "a.png", kJPEG, "overwrite", "jpeg", ErrOverwriteFormat, {}},
           {"pdf overwrite, no format",
            "a.pdf",
            kPDF,
            "overwrite",
            "",
            std::nullopt,
            {"pdf", "a.pdf", true}},
           {"pdf overwrite as pdf",
            "a.pdf",
            kPDF,
            "overwrite",
            "pdf",
            std::nullopt,
            {"pdf", "a.pdf", true}},
           {"pdf as png", "a.pdf", kPNG, "copy", "png", ErrPDFOnly, {}},
           {"upper-case pdf",
            "Scan.PDF",
            kPDF,
            "copy",
            "",
            std::nullopt,
            {"pdf", "Scan (edited).pdf", false}},
           {"webp", "a.webp", kWebP, "overwrite", "", std::nullopt, {"webp", "a.webp", true}},
           {"webp 11 bytes", "a.webp", kWebP.substr(0, 11), "overwrite", "", ErrFormatMismatch, {}},
           {"jpeg copy keeps jpeg",
            "a.jpeg",
            kJPEG,
            "copy",
            "jpeg",
            std::nullopt,
            {"jpeg", "a (edited).jpeg", false}},
           {"jpg overwrite as jpeg",
            "a.jpg",
            kJPEG,
            "overwrite",
            "jpeg",
            std::nullopt,
            {"jpeg", "a.jpg", true}},
           {"format jpg refused", "a.png", kJPEG, "copy", "jpg", ErrNotEditable, {}},
           {"format JPEG refused", "a.png", kJPEG, "copy", "JPEG", ErrNotEditable, {}},
           {"image as pdf refused", "a.png", kPDF, "copy", "pdf", ErrNotEditable, {}},
           {"mode with capital", "a.png", kPNG, "Copy", "", ErrUnknownMode, {}},
           {"empty mode", "a.png", kPNG, "", "", ErrUnknownMode, {}},
           {"mismatch before mode", "a.png", kJPEG, "bogus", "", ErrFormatMismatch, {}},
       }) {
    SCOPED_TRACE(c.label);
    Result<Checked> got = Check(c.name, c.bytes, c.mode, c.format);
    if (c.err) {
      // A fatal assertion, because error() is meaningful only when the result holds no value.
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(Is(got.error(), *c.err)) << got.error().Message();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->format, c.want.format);
    EXPECT_EQ(got->name, c.want.name);
    EXPECT_EQ(got->overwrite, c.want.overwrite);
  }
}

TEST(CheckTest, SizeLimit) {
  // Untouched anonymous pages cost no memory, so the limit is tested at its real size.
  const size_t size = static_cast<size_t>(kMaxSaveBytes) + 1;
  // One byte more than the limit is mapped, so a single mapping serves both sides of it: size - 1
  // is exactly 536,870,912 bytes and size is one over.
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* bytes = static_cast<char*>(map);
  // Writes only the start of the mapping; the rest reads as zeros, which Detect ignores.
  kPNG.copy(bytes, kPNG.size());
  EXPECT_TRUE(Check("a.png", std::string_view(bytes, size - 1), "copy", "").has_value());
  // The name is not editable either, so getting ErrTooLarge shows that the size is judged before
  // the name.
  Result<Checked> got = Check("a.gif", std::string_view(bytes, size), "copy", "");
  // Unmapped before the fatal assertion, which would leave the test early and skip this call.
  munmap(map, size);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), ErrTooLarge));
}

}  // namespace
}  // namespace tovik::editor
