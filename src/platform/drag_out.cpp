/*
 * Checks a list of files, turns an optional picture into a drag icon and passes both to the
 * caller's runner. The checks come first, so a list that fails them starts no drag. An error from
 * the runner is passed on, while an answer other than an accepted copy or an offered move becomes
 * a default DragResult, which is still a success.
 */
#include "platform/drag_out.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/files.hpp"

namespace tovik::platform {

DragIcon MakeDragIcon(const imaging::Image& image) {
  DragIcon icon{image.width, image.height, std::string(image.pix.size(), '\0'), image.width / 2,
                image.height / 2};
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* from = image.Row(y);
    char* to = icon.pixels.data() + static_cast<size_t>(y) * image.Stride();
    for (int x = 0; x < image.width; ++x, from += 4, to += 4) {
      uint32_t a = from[3];
      uint32_t r = from[0], g = from[1], b = from[2];
      // The added 127 makes the division round to nearest: red 255 at alpha 128 gives 32767 / 255
      // = 128.
      if (!image.premultiplied) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      uint32_t word = a << 24 | r << 16 | g << 8 | b;
      // Copying the whole word keeps the machine's byte order without assuming that the char
      // buffer is aligned for uint32_t.
      std::memcpy(to, &word, 4);
    }
  }
  return icon;
}

Result<DragResult> DragFiles(const std::vector<std::string>& paths,
                             const std::optional<imaging::Image>& image, bool offer_move,
                             const DragRunner& run) {
  if (paths.empty()) return Fail(ErrNoFiles);
  std::string folder = DirName(paths.front());
  for (const std::string& path : paths) {
    if (DirName(path) != folder) {
      return Fail(Errorf("platform: {} isn't in {}", Quote(path), Quote(folder)));
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  }
  std::optional<DragIcon> icon;
  if (image && image->width > 0 && image->height > 0) icon = MakeDragIcon(*image);
  auto result = run(paths, icon, offer_move);
  if (!result) return Fail(result.error());
  // Anything else left the files where they were.
  const bool moved = offer_move && result->Effect == kDropEffectMove;
  if (!result->Dropped || (result->Effect != kDropEffectCopy && !moved)) return DragResult{};
  // A delete request that comes with a copy is dropped here, so the caller sees one only after a
  // move.
  return DragResult{true, result->Effect, moved && result->DeleteAsked};
}

}  // namespace tovik::platform
