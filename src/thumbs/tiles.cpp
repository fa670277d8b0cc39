/*
 * Decides which files get a tile picture, names and recognises the cached copies, and makes a copy
 * from an image's bytes. The box from TileBoxAt goes into both TileName and FitTile, so copies
 * made for different display scales get different names. Nothing here touches the disk or keeps
 * state between calls.
 */
#include "thumbs/tiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "domain/extensions.hpp"

namespace tovik::thumbs {
namespace {

constexpr std::array<std::string_view, 7> kStillImages = {"png",  "jpg", "jpeg", "bmp",
                                                          "webp", "tif", "tiff"};
constexpr size_t kKeyDigits = 40;

bool Digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

TileBox TileBoxAt(int scale) {
  scale = std::clamp(scale, 1, 4);
  return {kTileBox.width * scale, kTileBox.height * scale};
}

bool NeedsTile(std::string_view name) {
  std::string ext = domain::Extension(name);
  return std::find(kStillImages.begin(), kStillImages.end(), ext) != kStillImages.end();
}

std::string TileName(const std::string& key, TileBox box) {
  return key + "-" + std::to_string(box.width) + "x" + std::to_string(box.height) + ".png";
}

bool IsTileName(std::string_view name) {
  constexpr std::string_view kPng = ".png";
  // The length test comes first: it guarantees that index 40 exists and that at least one
  // character is left for the size part.
  if (name.size() <= kKeyDigits + 1 + kPng.size() || !name.ends_with(kPng) ||
      name[kKeyDigits] != '-' ||
      name.substr(0, kKeyDigits).find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return false;
  }
  std::string_view size = name.substr(kKeyDigits + 1, name.size() - kKeyDigits - 1 - kPng.size());
  auto x = size.find('x');
  return x != std::string_view::npos && Digits(size.substr(0, x)) && Digits(size.substr(x + 1));
}

Result<std::optional<imaging::Image>> FitTile(std::string_view data, TileBox box) {
  auto size = imaging::Size(data);
  if (!size) return Fail(size.error());
  double w = static_cast<double>(size->width), h = static_cast<double>(size->height);
  // A photo turned by its EXIF orientation comes out of the decoder upright.
  if (imaging::Detect(data).value_or("") == "jpeg" && imaging::JPEGOrientation(data) >= 5) {
    std::swap(w, h);
  }
  if (w <= 0 || h <= 0) return Fail(Error("image has no size"));
  // The larger ratio makes both sides cover the box: 1200x900 into 180x123 gives max(0.15, 0.137)
  // = 0.15, so 180x135.
  const double scale = std::max(box.width / w, box.height / h);
  if (scale >= 1) return std::nullopt;
  // The cap bounds extreme shapes: 8000x500 would need a longer side of 1968 to cover 180x123, but
  // gets 4 * 180 = 720.
  const int longest = std::max(box.width, box.height) * 4;
  const int limit = std::min(longest, static_cast<int>(std::ceil(std::max(w, h) * scale)));
  auto decoded = imaging::DecodeFit(data, limit);
  if (!decoded.image) return Fail(decoded.image.error());
  return std::move(*decoded.image);
}

}  // namespace tovik::thumbs
