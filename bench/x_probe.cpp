/*
 * Finds windows by process and title, reports what happens to them and sends fake input, all over
 * one Xlib connection that the constructor opens and checks. A caller gets a window from
 * FindWindow, registers it with Watch and reads events one at a time with Next; raw keys need no
 * Watch, as the constructor selects them on the root. The input methods only flush their requests,
 * so Sync is needed to know that the server has processed them.
 */
#include "x_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "processes.hpp"

namespace tovik::bench {
namespace {

Display* D(void* display) { return static_cast<Display*>(display); }

// A watched window may go at any time; a request about it then fails with BadWindow or
// BadDrawable, which the caller sees as an empty answer rather than the end of the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Empty when the request fails, or when the property is absent, of another type or not a single
// 32-bit item.
std::optional<unsigned long> CardinalProperty(Display* d, Window w, Atom property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (data != nullptr && format == 32 && count == 1) {
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so the cast must be
    // to long and not to a 32-bit type.
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

std::string Title(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  std::string title;
  // The length counts 32-bit units: 256 reads at most 1,024 bytes of the title.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False, utf8, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

}  // namespace

XProbe::XProbe(std::string bench) : bench_(std::move(bench)) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) Die(bench_, "cannot open the X display");
  Display* d = D(display_);
  // Xlib's default handler would end the process. The handler is set for the whole process, not
  // just this connection.
  XSetErrorHandler(IgnoreError);
  root_ = DefaultRootWindow(d);
  int event, error, major = 2, minor = 2;
  if (!XQueryExtension(d, "XInputExtension", &xi_opcode_, &event, &error) ||
      XIQueryVersion(d, &major, &minor) != Success) {
    Die(bench_, "the display has no XInput 2");
  }
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    Die(bench_, "the display has no XTest");
  }
  // Extension event numbers are assigned by the server at run time, so Next needs this base to
  // recognise a damage event.
  if (!XDamageQueryExtension(d, &damage_event_, &error)) {
    Die(bench_, "the display has no Damage extension");
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(d, root_, &mask, 1);
  XSync(d, False);
}

XProbe::~XProbe() {
  Display* d = D(display_);
  for (auto& [window, damage] : damages_) XDamageDestroy(d, damage);
  XCloseDisplay(d);
}

// Walks the tree with a stack. XQueryTree lists children bottom to top and the last one pushed is
// taken first, so the topmost of several siblings is tested first.
std::optional<unsigned long> XProbe::FindWindow(pid_t pid, const std::string& title) {
  Display* d = D(display_);
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  // Clients sit at most two levels down: in the window manager's frame below the root.
  std::vector<std::pair<Window, int>> todo = {{root_, 0}};
  while (!todo.empty()) {
    auto [w, depth] = todo.back();
    todo.pop_back();
    if (w != root_ && CardinalProperty(d, w, pid_atom) == static_cast<unsigned long>(pid) &&
        Title(d, w) == title && Viewable(w)) {
      return w;
    }
    // The root is depth 0, a frame 1 and a client in it 2; windows at depth 2 are tested but their
    // children are not.
    if (depth == 2) continue;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) continue;
    for (unsigned int i = 0; i < count; ++i) todo.emplace_back(children[i], depth + 1);
    if (children != nullptr) XFree(children);
  }
  return std::nullopt;
}

void XProbe::Watch(unsigned long window) {
  Display* d = D(display_);
  XSelectInput(d, window, StructureNotifyMask);
  // ReportNonEmpty sends one event when the damage stops being empty, then nothing until Next
  // subtracts it. Watching a window twice would add a second damage object and double its reports.
  damages_.emplace_back(window, XDamageCreate(d, window, XDamageReportNonEmpty));
  XSync(d, False);
}

bool XProbe::Viewable(unsigned long window) {
  XWindowAttributes a;
  return XGetWindowAttributes(D(display_), window, &a) != 0 && a.map_state == IsViewable;
}

// Translates the window's own corner, because its stored x and y are relative to its parent, which
// may be a frame. A window that is gone gives {0, 0}.
Point XProbe::Position(unsigned long window) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(D(display_), window, root_, 0, 0, &x, &y, &child);
  return {x, y};
}

std::optional<uint32_t> XProbe::Pixel(unsigned long window, Point at) {
  XImage* image = XGetImage(D(display_), window, at.x, at.y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return pixel;
}

// Serves queued events before it looks at the deadline, so even a past deadline returns what is
// waiting; Drain relies on this.
std::optional<WindowEvent> XProbe::Next(Clock::time_point deadline) {
  Display* d = D(display_);
  for (;;) {
    // Must empty the queue before the poll: an event that Xlib has already read no longer makes
    // the socket readable.
    while (XPending(d) > 0) {
      ::XEvent e;
      XNextEvent(d, &e);
      auto at = Clock::now();
      if (e.type == MapNotify) return WindowEvent{WindowEvent::Kind::kMapped, e.xmap.window, 0, at};
      if (e.type == UnmapNotify) {
        return WindowEvent{WindowEvent::Kind::kUnmapped, e.xunmap.window, 0, at};
      }
      if (e.type == ConfigureNotify) {
        return WindowEvent{WindowEvent::Kind::kMoved, e.xconfigure.window, 0, at};
      }
      if (e.type == damage_event_ + XDamageNotify) {
        auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&e);
        // Report the next drawing too.
        XDamageSubtract(d, damage->damage, 0, 0);
        return WindowEvent{WindowEvent::Kind::kDamaged, damage->drawable, 0, at};
      }
      if (e.type == GenericEvent && e.xcookie.extension == xi_opcode_ &&
          XGetEventData(d, &e.xcookie)) {
        // X key codes start at 8, so 0 can mean no key. The code is copied out before
        // XFreeEventData releases the data.
        int keycode = 0;
        if (e.xcookie.evtype == XI_RawKeyPress) {
          keycode = static_cast<XIRawEvent*>(e.xcookie.data)->detail;
        }
        XFreeEventData(d, &e.xcookie);
        if (keycode != 0) return WindowEvent{WindowEvent::Kind::kRawKey, 0, keycode, at};
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    // The cast to milliseconds drops the fraction: with 7.6 ms left, `left` is 7 and the poll
    // waits 8. After a time-out or EINTR the loop checks the queue and the clock again.
    int n = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (n < 0 && errno != EINTR) Die(bench_, std::string("poll: ") + std::strerror(errno));
    if (n > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) Die(bench_, "the X connection ended");
  }
}

// Goes through Next, rather than have XSync discard the events, so that their damage is
// subtracted; a window whose damage event was merely dropped would report no more drawing.
void XProbe::Drain() {
  Display* d = D(display_);
  XSync(d, False);
  while (Next(Clock::now())) {
  }
}

int XProbe::Keycode(unsigned long keysym) {
  int code = XKeysymToKeycode(D(display_), keysym);
  if (code == 0) Die(bench_, "no key for keysym " + std::to_string(keysym));
  return code;
}

int XProbe::Chord(const std::vector<unsigned long>& keysyms) {
  Display* d = D(display_);
  std::vector<int> codes;
  // All codes are looked up before the first press, so a missing key can't end the run with others
  // held down. `keysyms` must not be empty, since the last code is returned.
  for (unsigned long k : keysyms) codes.push_back(Keycode(k));
  for (int code : codes) XTestFakeKeyEvent(d, static_cast<unsigned>(code), True, 0);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    XTestFakeKeyEvent(d, static_cast<unsigned>(*it), False, 0);
  }
  XFlush(d);
  return codes.back();
}

void XProbe::MoveTo(int x, int y) {
  XTestFakeMotionEvent(D(display_), -1, x, y, 0);
  XFlush(D(display_));
}

void XProbe::MoveBy(int dx, int dy) {
  XTestFakeRelativeMotionEvent(D(display_), dx, dy, 0);
  XFlush(D(display_));
}

void XProbe::Button(bool down) {
  XTestFakeButtonEvent(D(display_), 1, down ? True : False, 0);
  XFlush(D(display_));
}

void XProbe::Sync() { XSync(D(display_), False); }

}  // namespace tovik::bench
