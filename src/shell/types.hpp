// The values the desktop shell speaks in: geometry, screens, window options, events, dialogs and
// the tray. Geometry is in device-independent pixels (DIP) unless a name says physical.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tovik::shell {

// Window operations, RunOnUI and dialogs fail with this once quitting has begun.
inline const Error ErrQuitting = Sentinel("shell: quitting");
// Making the application found a running instance and handed over to it; the caller ends with 0.
inline const Error ErrHandedOver = Sentinel("shell: handed over to the running instance");
inline const Error ErrWindowExists = Sentinel("shell: window exists");
inline const Error ErrUnknownMethod = Sentinel("shell: unknown method");
// Dialogs answer later while their caller waits, so the UI thread itself cannot ask for one.
inline const Error ErrDialogOnUIThread = Sentinel("shell: dialog asked for on the UI thread");
inline const Error ErrDragRunning = Sentinel("shell: a drag is already running");

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct Color {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
  uint8_t a = 255;
  bool operator==(const Color&) const = default;
};

struct Screen {
  std::string id;
  Rect bounds;     // DIP
  Rect work_area;  // DIP
  int scale = 1;   // physical pixels per DIP
  bool primary = false;
  bool operator==(const Screen&) const = default;
};

struct WindowOptions {
  std::string name;
  std::string title;
  std::string url;  // a path on the pages' scheme, such as "/drop_window/"
  int width = 800;
  int height = 600;
  Size min_size;  // 0 x 0: none
  Size max_size;  // 0 x 0: none
  bool always_on_top = false;
  // A window this one is stacked above while both are open (transient for it, so also above an
  // always-on-top one); none when empty or when no such window exists.
  std::string above;
  bool resizable = true;
  bool frameless = false;
  bool transparent = false;
  Color background;  // used when not transparent
  bool hidden = false;
  bool taskbar = true;
  bool file_drop = false;    // report files dropped from other programs (FilesDropped)
  bool dev_tools = false;    // F12 opens the web inspector
  bool context_menu = true;  // the web view's own context menu
  bool centered = false;     // centred on `screen`, else on the primary screen
  std::optional<Screen> screen;
  // Windows with the same non-empty group share one web process; an empty group gets its own.
  std::string process_group;
  // Composited with the GPU. Without it the page paints in software, which spares its web process
  // the graphics buffers that compositing holds.
  bool accelerated = true;
  // Set: Escape pressed in the window runs this on the event thread and never reaches the page.
  std::function<void()> on_escape;
};

// Reloaded: the page started loading anew after its document had existed (a reload, or a web
// process that ended and was replaced), so whatever the page kept is gone.
enum class Event { Moved, Resized, Closing, Activated, Deactivated, Reloaded };

// Files dropped on a page from another program, with the drop target the page found under the
// drop point (the element carrying "data-file-drop-target", all of its attributes).
struct FilesDropped {
  std::vector<std::string> paths;  // in the order the page was given the files
  Point point;                     // client coordinates of the drop
  std::optional<std::map<std::string, std::string>> target;
};

struct MessageDialog {
  enum class Kind { Info, Warning, Error, Question };
  Kind kind = Kind::Info;
  std::string title;
  std::string message;
  std::vector<std::string> buttons = {"OK"};
  int default_button = 0;
  int cancel_button = 0;  // what Escape and closing the dialog answer
  std::string owner;      // window name; none when empty or when no such window exists
};

struct FileFilter {
  std::string name;
  std::string pattern;  // "*.exe"
};

struct FileDialog {
  std::string title;
  bool folders = false;  // choose a folder instead of a file
  bool create_folders = true;
  std::string folder;  // where the chooser opens; the home folder when empty or not a folder
  std::vector<FileFilter> filters;
  std::string owner;
};

struct TrayItem {
  std::string label;
  std::function<void()> action;  // runs on the event thread
};

struct TrayOptions {
  std::string icon;  // image bytes (ICO, PNG)
  std::string tooltip;
  std::function<void()> on_click;  // runs on the event thread
  std::vector<TrayItem> menu;
};

}  // namespace tovik::shell
