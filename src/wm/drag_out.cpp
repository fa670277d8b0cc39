// Dragging stored files out of one of the manager's windows.
#include "platform/drag_out.hpp"

#include "wm/drop_window.hpp"

namespace tovik::wm {

Result<service::DragOutcome> DropWindow::DragOut(const std::string& window,
                                                 const std::vector<std::string>& paths,
                                                 std::optional<imaging::Image> image,
                                                 bool offer_move) {
  auto target = core_.app().FindWindow(window);
  if (!target) return Fail(Errorf("{}: {}", ErrUnknownWindow, Quote(window)));
  auto dragged = platform::DragFiles(
      paths, image, offer_move,
      [&](const std::vector<std::string>& files, const std::optional<platform::DragIcon>& icon,
          bool move) { return core_.app().DragFiles(window, files, icon, move); });
  if (!dragged) return Fail(Errorf("dragging files out: {}", dragged.error()));
  auto cursor = core_.desktop().CursorPos();
  if (!cursor) return Fail(cursor.error());
  const shell::Rect b = target->PhysicalBounds();
  const bool inside = b.x <= cursor->x && cursor->x <= b.x + b.width && b.y <= cursor->y &&
                      cursor->y <= b.y + b.height;
  // A drag that was cancelled or refused leaves the files where they are, wherever the pointer;
  // so does one dropped back on the window itself, whatever that asked for.
  if (!dragged->Dropped || inside) return service::DragOutcome{};
  return service::DragOutcome{true, dragged->DeleteAsked};
}

}  // namespace tovik::wm
