/*
 * Pins down the name helpers with tables of inputs and exact results: which names are accepted,
 * how titles become file stems, how a taken name is numbered and which address a shortcut's text
 * yields. Each test runs its own table through one function and touches no files, so the tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

TEST(ValidNameTest, RefusesWhatWindowsAndPagesCannotCarry) {
  struct Case {
    std::string name;
    std::string message;  // "" for a valid name
  };
  // The message shows which check answered, as the first failing one wins. Device names are
  // compared without case, up to the first dot and without trailing spaces: "Com1 .png" gives
  // "COM1" and is refused, while "COM10" matches no entry whole.
  const Case cases[] = {
      {"", "storage: invalid name: \"\""},
      {".", "storage: invalid name: \".\""},
      {"..", "storage: invalid name: \"..\""},
      {" \t ", "storage: invalid name: \" \\t \""},
      {"a/b", "storage: invalid name: \"a/b\" has a reserved character"},
      {"a\\b", "storage: invalid name: \"a\\\\b\" has a reserved character"},
      {"what?.txt", "storage: invalid name: \"what?.txt\" has a reserved character"},
      {"tab\there", "storage: invalid name: \"tab\\there\" has a reserved character"},
      {"note.", "storage: invalid name: \"note.\" ends in a dot or space"},
      {"note ", "storage: invalid name: \"note \" ends in a dot or space"},
      {"con.txt", "storage: invalid name: \"con.txt\" is a reserved device name"},
      {"Com1 .png", "storage: invalid name: \"Com1 .png\" is a reserved device name"},
      {"LPT9", "storage: invalid name: \"LPT9\" is a reserved device name"},
      {"nul.tar.gz", "storage: invalid name: \"nul.tar.gz\" is a reserved device name"},
      {"COM10", ""},
      {"console.txt", ""},
      {".env", "storage: invalid name: \".env\" begins with a dot"},
      {".tovik-import-1", "storage: invalid name: \".tovik-import-1\" begins with a dot"},
      {"Größe ✓.png", ""},
      {"a..b", ""},
  };
  for (const Case& c : cases) {
    auto r = ValidName(c.name);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().Message();
    } else {
      // Stops the test here, since the next lines read an error that a success does not hold.
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(Is(r.error(), ErrInvalidName));
      EXPECT_EQ(r.error().Message(), c.message);
    }
  }
}

TEST(SanitizeBaseTest, MakesStemsFromTitles) {
  const std::string long_title(150, 'x');
  const std::string hundred(100, 'x');
  // The limit counts characters, not bytes: 99 letters and one "ü" make 100 characters in 101
  // bytes, and the second "ü" is dropped.
  const std::string umlauts = std::string(99, 'a') + "üü";
  struct Case {
    std::string title;
    std::string stem;
  } const cases[] = {
      {"  My page: a <test>  ", "My page a test"},
      {long_title, hundred},
      {std::string(99, 'y') + " " + "zzz", std::string(99, 'y')},
      {umlauts, std::string(99, 'a') + "ü"},
      {"con", ""},
      {"a?*", "a"},
      {"ends with dot.", ""},
      {"???", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeBase(c.title), c.stem) << c.title;
}

// A dot at the very start opens no extension, so ".env" gets its number at the end; number 0
// returns the name unchanged.
TEST(CandidateNameTest, NumbersBeforeTheLastExtension) {
  struct Case {
    std::string name;
    int n;
    std::string candidate;
  } const cases[] = {
      {"photo.png", 0, "photo.png"},
      {"photo.png", 1, "photo (1).png"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {".env", 1, ".env (1)"},
      {"README", 9999, "README (9999)"},
      {"a.b.", 3, "a.b (3)."},
  };
  for (const auto& c : cases) EXPECT_EQ(candidateName(c.name, c.n), c.candidate);
}

// A bare "URL=" is passed over and the search goes on, but "URL=" followed by spaces counts as
// found and ends it with an empty address.
TEST(ShortcutURLTest, ReadsTheFirstURLLine) {
  struct Case {
    std::string text;
    std::string url;
  } const cases[] = {
      {"[InternetShortcut]\r\nURL=https://a.example/x\r\n", "https://a.example/x"},
      {"url=https://lower.example", "https://lower.example"},
      {"URL=   https://padded.example  \r\n", "https://padded.example"},
      {"url = https://spaced.example\n", ""},
      {"URL=\nURL=https://second.example\n", "https://second.example"},
      {"IconFile=x\nURL=https://b.example\nURL=https://c.example", "https://b.example"},
      {"URL=    \r\n", ""},
      {"no address here", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutURL(c.text), c.url) << c.text;
}

}  // namespace
}  // namespace tovik::storage
