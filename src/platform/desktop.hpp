// Small stateless helpers over the desktop: opening with the default program (GIO), showing
// files in the file manager and its properties view (D-Bus org.freedesktop.FileManager1), the
// accent colour (the settings portal), the pointer's place, and the window helpers, whose work
// the desktop shell does here.
//
// All may be called from any thread; the D-Bus ones wait for the answer, so not from the UI
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/errors.hpp"

namespace tovik::platform {

inline const Error ErrShellExecuteFailed = Sentinel("platform: ShellExecute failed");

// Which session bus to talk to; an empty address is the user's session bus.
struct Bus {
  std::string address;
};

// A file, folder or address opened with its default program.
Result<void> OpenPath(const std::string& target);
// The files selected in the file manager (all in one request); without a file manager on the
// bus, the folder of each file is opened instead.
Result<void> ShowInExplorer(const std::vector<std::string>& paths, const Bus& bus = {});
Result<void> ShowInExplorer(const std::string& path, const Bus& bus = {});
// The file manager's properties view; ErrUnsupportedPlatform without a file manager on the bus.
Result<void> ShowProperties(const std::vector<std::string>& paths, const Bus& bus = {});
Result<void> ShowProperties(const std::string& path, const Bus& bus = {});
// "#rrggbb" in lower case; an error when no portal answers or it has no accent colour.
Result<std::string> AccentColor(const Bus& bus = {});

struct CursorPoint {
  int x = 0;
  int y = 0;
  bool operator==(const CursorPoint&) const = default;
};
// The pointer in physical screen pixels.
Result<CursorPoint> CursorPos();

// Window styles and placement are the desktop shell's here (frameless, keep-above,
// focus-on-map): these give ErrUnsupportedPlatform, or ErrNoWindowHandle for a null handle.
Result<void> MoveWindow(uint64_t window, int x, int y);
Result<void> MakePopup(uint64_t window);

}  // namespace tovik::platform
