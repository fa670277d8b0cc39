// Pictures for the tiles of image files: a stored photo is shown from a copy scaled down to the
// tile's picture, so a shelf of camera photos never has the web view decode them at full size.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "imaging/imaging.hpp"

namespace tovik::thumbs {

// A tile's picture in device pixels.
struct TileBox {
  int width = 0;
  int height = 0;
  friend bool operator==(const TileBox&, const TileBox&) = default;
};

// The largest picture a tile of the drop page's grid shows, at scale 1: a column of at most
// 190 px less its padding, at the tiles' 135:92.
inline constexpr TileBox kTileBox{180, 123};

// kTileBox at a display's scale (device pixels per CSS pixel, taken as 1 to 4).
TileBox TileBoxAt(int scale);

// Whether the tile of a file of this name shows a fitted copy: the still formats the decoders
// read. Animated GIFs and vector SVGs are shown as they are; formats the decoders can't read
// have no copy to show.
bool NeedsTile(std::string_view name);

// The cache file name of the copy of a file version (`key`) fitted to `box`.
std::string TileName(const std::string& key, TileBox box);

// Whether `name` is a cache file name TileName makes.
bool IsTileName(std::string_view name);

// The image in `data` scaled down to cover `box`, as the tile's picture covers its area (its
// longer side at most four times the box's); nothing when the image is no larger than that.
Result<std::optional<imaging::Image>> FitTile(std::string_view data, TileBox box);

}  // namespace tovik::thumbs
