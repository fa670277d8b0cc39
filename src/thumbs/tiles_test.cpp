/*
 * Checks the tile helpers: which names get a copy, how cache names are built and recognised, how
 * the scale is clamped, and what size a fitted image comes out at. The fitting cases encode
 * generated patterns in memory, so no image files are needed.
 */
#include "thumbs/tiles.hpp"

#include <gtest/gtest.h>

#include "imaging/testing/fixtures.hpp"

namespace tovik::thumbs {
namespace {

TEST(NeedsTile, StillImagesTheDecodersRead) {
  for (const char* yes :
       {"a.jpg", "B.JPEG", "c.png", "d.webp", "e.tif", "f.TIFF", "g.bmp", "dir/photo.jpg"}) {
    EXPECT_TRUE(NeedsTile(yes)) << yes;
  }
  // A bare "jpg" has no dot and so no extension, and in "a.jpg/x" the dot belongs to the folder.
  for (const char* no :
       {"a.gif", "b.svg", "c.heic", "d.avif", "e.raw", "f.pdf", "jpg", "a.jpg/x"}) {
    EXPECT_FALSE(NeedsTile(no)) << no;
  }
}

TEST(TileName, NamesTheVersionAndTheBox) {
  const std::string k(40, 'a');
  EXPECT_EQ(TileName(k, {180, 123}), k + "-180x123.png");
  EXPECT_TRUE(IsTileName(TileName(k, TileBoxAt(2))));
  // Each name breaks one part of the pattern: a missing or non-numeric size, another extension,
  // upper-case hex, a key of 39 digits, or a second size, which leaves "123-1x1" after the first
  // x.
  for (std::string no : {k + ".png", k + "-180x.png", k + "-x123.png", k + "-180x123.jpg",
                         k + "-18ax123.png", std::string(40, 'A') + "-180x123.png",
                         k.substr(1) + "-180x123.png", k + "-180x123-1x1.png"}) {
    EXPECT_FALSE(IsTileName(no)) << no;
  }
}

TEST(TileBoxAt, ScalesTheGridsLargestPicture) {
  EXPECT_EQ(TileBoxAt(1), kTileBox);
  EXPECT_EQ(TileBoxAt(2), (TileBox{360, 246}));
  EXPECT_EQ(TileBoxAt(0), kTileBox);
  EXPECT_EQ(TileBoxAt(9), (TileBox{720, 492}));
}

TEST(FitTile, CoversTheBoxAsTheTileShowsIt) {
  using imaging::fixtures::EncodeJPEG;
  using imaging::fixtures::Pattern;
  struct Case {
    const char* what;
    std::string data;
    TileBox box;
    int width, height;  // 0: no copy
  } cases[] = {
      {"landscape by its width", EncodeJPEG(Pattern(1200, 900)), {180, 123}, 180, 135},
      {"wide by its height", EncodeJPEG(Pattern(1600, 400)), {180, 123}, 492, 123},
      {"turned upright first",
       EncodeJPEG(Pattern(1200, 900), {.orientation = 6}),
       {180, 123},
       180,
       240},
      {"at twice the scale", EncodeJPEG(Pattern(1200, 900)), {360, 246}, 360, 270},
      {"a PNG too", *imaging::EncodePNG(Pattern(900, 900)), {180, 123}, 180, 180},
      {"a panorama at most four boxes long", EncodeJPEG(Pattern(8000, 500)), {180, 123}, 720, 45},
      {"no larger than the box", EncodeJPEG(Pattern(400, 120)), {180, 123}, 0, 0},
  };
  // A width of 0 in the table expects success with an empty optional, which is different from the
  // error that undecodable data gives below.
  for (const auto& c : cases) {
    auto got = FitTile(c.data, c.box);
    ASSERT_TRUE(got) << c.what << ": " << got.error().Message();
    if (c.width == 0) {
      EXPECT_FALSE(*got) << c.what;
      continue;
    }
    ASSERT_TRUE(*got) << c.what;
    EXPECT_EQ((*got)->width, c.width) << c.what;
    EXPECT_EQ((*got)->height, c.height) << c.what;
  }
  EXPECT_FALSE(FitTile("not an image", {180, 123}));
}

}  // namespace
}  // namespace tovik::thumbs
