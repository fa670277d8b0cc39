// Dragging stored files out to other programs: the files of one folder offered as a copy, and
// also as a move when the shelf is not to keep them, with the drop page's picture centred under
// the pointer. The drag itself is run by the desktop shell (DragRunner); this file checks the
// files and makes the drag icon.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "imaging/imaging.hpp"
#include "platform/errors.hpp"

namespace tovik::platform {

// What the target did with a drop: none, a copy or a move.
enum DropEffect : uint32_t { kDropEffectNone = 0, kDropEffectCopy = 1, kDropEffectMove = 2 };

struct DragResult {
  bool Dropped = false;  // the target accepted an offered effect
  DropEffect Effect = kDropEffectNone;
  // The target took a move and asked the source to delete the files (it has its copy). A target
  // that moves the files itself does not ask: they leave their folder when it has moved them.
  bool DeleteAsked = false;
  bool operator==(const DragResult&) const = default;
};

// A drag icon as the window system takes it: premultiplied ARGB32 words in the machine's byte
// order (cairo's CAIRO_FORMAT_ARGB32), rows of 4 × width bytes, with the pointer's place in it.
struct DragIcon {
  int width = 0;
  int height = 0;
  std::string pixels;
  int hot_x = 0;
  int hot_y = 0;
};

// Runs one drag of the files (absolute paths, in order) until it ends, without waiting on the
// UI thread, offering a copy and, with `offer_move`, a move; the answer says what the target did.
using DragRunner = std::function<Result<DragResult>(
    const std::vector<std::string>& paths, const std::optional<DragIcon>& icon, bool offer_move)>;

// ErrNoFiles for an empty list; "platform: %q isn't in %q" when a file lies in another folder
// than the first; a file that does not exist fails before the drag. Only an accepted copy, or
// an accepted move that was offered, counts as dropped.
Result<DragResult> DragFiles(const std::vector<std::string>& paths,
                             const std::optional<imaging::Image>& image, bool offer_move,
                             const DragRunner& run);

// The image as a drag icon centred under the pointer.
DragIcon MakeDragIcon(const imaging::Image& image);

}  // namespace tovik::platform
