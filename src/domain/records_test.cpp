/*
 * Pins the JSON form of the records exchanged with the pages: key order, which empty fields are
 * left out, and how an Offset is rounded, limited or left alone on bad input.
 */
#include "domain/records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tovik::domain {
namespace {

TEST(StoredFile, WritesKeysInOrderAndOmitsEmptyOnes) {
  // Width and height are written even at 0; folder, createdAt, url and thumbnailPath disappear
  // when empty.
  StoredFile f{.Name = "a.png", .Path = "storage/Tovik/a.png", .Size = 12};
  EXPECT_EQ(json::Dump(json::Write(f)),
            R"({"name":"a.png","path":"storage/Tovik/a.png","size":12,"width":0,"height":0})");

  f = StoredFile{.Name = "l.url",
                 .Path = "storage/Tovik/l.url",
                 .Size = 3,
                 .Width = 4,
                 .Height = 5,
                 .Folder = "Tovik",
                 .CreatedAt = 1700000000,
                 .URL = "https://example.com/",
                 .ThumbnailPath = ".thumbnails/k.png"};
  EXPECT_EQ(json::Dump(json::Write(f)),
            R"({"name":"l.url","path":"storage/Tovik/l.url","size":3,"width":4,"height":5,)"
            R"("folder":"Tovik","createdAt":1700000000,"url":"https://example.com/",)"
            R"("thumbnailPath":".thumbnails/k.png"})");
}

TEST(StoredFile, PageRecordsLocateByFolderAndName) {
  StoredFile f;
  // Keys match whatever their case, so "Name" fills the field written as "name", and unknown keys
  // are skipped.
  ASSERT_TRUE(json::Unmarshal(R"({"Name": "b.pdf", "folder": "Work", "extra": true})", f));
  EXPECT_EQ(f, (StoredFile{.Name = "b.pdf", .Folder = "Work"}));
}

TEST(StoredFilesPatch, AlwaysWritesBothLists) {
  // Neither list is marked Omit::Empty, so a reader finds both arrays even when nothing changed.
  EXPECT_EQ(json::Dump(json::Write(StoredFilesPatch{})), R"({"removed":[],"renamed":[]})");
  StoredFilesPatch p{.Removed = {"storage/A/x"},
                     .Renamed = {{.From = "storage/A/y", .File = {.Name = "z", .Path = "p"}}}};
  EXPECT_EQ(json::Dump(json::Write(p)),
            R"({"removed":["storage/A/x"],"renamed":[{"from":"storage/A/y","file":)"
            R"({"name":"z","path":"p","size":0,"width":0,"height":0}}]})");
}

TEST(Offset, RoundsHalvesAwayFromZero) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The numbers are read as doubles and then rounded, so -3.5 becomes -4. Values outside the
  // int64_t range stop at its nearest end: 18446744073709551615 gives kMax.
  struct Case {
    std::string text;
    Offset want;
  } cases[] = {
      {R"({"x": 10.5, "y": -3.5})", {11, -4}},
      {R"({"x": 7})", {7, 0}},
      {R"({"x": 2.5, "y": -2.5})", {3, -3}},
      {R"({"x": 0.49, "y": -0.49})", {0, 0}},
      {R"({"X": 1, "Y": 2, "z": "ignored"})", {1, 2}},
      {R"({})", {0, 0}},
      {R"({"x": 1e300, "y": -1e300})", {kMax, kMin}},
      {R"({"x": 18446744073709551615, "y": -9223372036854775808})", {kMax, kMin}},
  };
  for (const auto& c : cases) {
    // Starting from 100 shows that a missing key sets its coordinate to 0 instead of keeping the
    // old one.
    Offset o{100, 100};
    ASSERT_TRUE(json::Unmarshal(c.text, o)) << c.text;
    EXPECT_EQ(o, c.want) << c.text;
  }
}

TEST(Offset, BadValueKeepsTheFormerOffset) {
  // In the first text x is fine and only y is bad; x must not be stored alone, which reading into
  // a separate pair first ensures.
  for (const char* text : {R"({"x": 1, "y": "2"})", "[1, 2]", R"("1,2")"}) {
    Offset o{5, 6};
    EXPECT_FALSE(json::Unmarshal(text, o)) << text;
    EXPECT_EQ(o, (Offset{5, 6})) << text;
  }
  Offset o{5, 6};
  // Null is a success that changes nothing, unlike {}, which resets both to 0.
  ASSERT_TRUE(json::Unmarshal("null", o));
  EXPECT_EQ(o, (Offset{5, 6}));
  EXPECT_EQ(json::Dump(json::Write(Offset{11, -4})), R"({"x":11,"y":-4})");
}

}  // namespace
}  // namespace tovik::domain
