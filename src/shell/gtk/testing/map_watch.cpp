/*
 * Records where an X window stands on the screen at each change from hidden to viewable. The
 * constructor selects events, takes a first snapshot of the window and its parent, and starts a
 * reader thread. Read passes events to Note, which keeps the geometry current and appends to maps,
 * and AwaitMap blocks on that list from the caller's thread. Only maps is shared under mu; the
 * geometry belongs to the reader once it runs.
 */
#include "shell/gtk/testing/map_watch.hpp"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Xlib's macros (None, Status, ...) would break the names of what comes before it: it comes last.
#include <X11/Xlib.h>

namespace tovik::shell::testing {
namespace {

// A window's place inside its parent, as the server last reported it.
struct Place {
  int x = 0;
  int y = 0;
  int border = 0;
  bool mapped = false;
};

}  // namespace

// The window manager puts the window into a frame of its own (a child of the root) while it is
// shown: the frames' places come from the root's events, the window's from its own.
struct MapWatch::State {
  ::Display* display = nullptr;
  ::Window root = 0;
  ::Window client = 0;
  ::Window parent = 0;
  Place place;
  int width = 0;
  int height = 0;
  std::map<::Window, Place> frames;
  bool viewable = false;

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Rect> maps;
  std::atomic<bool> stop = false;
  std::thread reader;

  // Inside a frame the window shows only when the frame is mapped too; a parent that is not in
  // frames counts as hidden.
  bool Viewable() const {
    if (!place.mapped) return false;
    if (parent == root) return true;
    auto frame = frames.find(parent);
    return frame != frames.end() && frame->second.mapped;
  }

  // X places a child relative to the inside of its parent's border, so both borders are added. A
  // window at x 4 with border 0, in a frame at x 100 with border 1, starts at 4 + 0 + 100 + 1 =
  // 105.
  Rect OnScreen() const {
    int x = place.x + place.border;
    int y = place.y + place.border;
    if (parent != root) {
      if (auto frame = frames.find(parent); frame != frames.end()) {
        x += frame->second.x + frame->second.border;
        y += frame->second.y + frame->second.border;
      }
    }
    return Rect{x, y, width, height};
  }

  void Note(const XEvent& e) {
    switch (e.type) {
      case CreateNotify:
        if (e.xcreatewindow.parent == root && e.xcreatewindow.window != client) {
          frames[e.xcreatewindow.window] =
              Place{e.xcreatewindow.x, e.xcreatewindow.y, e.xcreatewindow.border_width, false};
        }
        break;
      case DestroyNotify:
        frames.erase(e.xdestroywindow.window);
        break;
      case ConfigureNotify:
        if (e.xconfigure.window == client) {
          place.x = e.xconfigure.x;
          place.y = e.xconfigure.y;
          place.border = e.xconfigure.border_width;
          width = e.xconfigure.width;
          height = e.xconfigure.height;
        } else if (auto frame = frames.find(e.xconfigure.window); frame != frames.end()) {
          frame->second.x = e.xconfigure.x;
          frame->second.y = e.xconfigure.y;
          frame->second.border = e.xconfigure.border_width;
        }
        break;
      case ReparentNotify:
        if (e.xreparent.window == client) {
          parent = e.xreparent.parent;
          place.x = e.xreparent.x;
          place.y = e.xreparent.y;
        }
        break;
      case MapNotify:
      case UnmapNotify: {
        const ::Window w = e.type == MapNotify ? e.xmap.window : e.xunmap.window;
        if (w == client) {
          place.mapped = e.type == MapNotify;
        } else if (auto frame = frames.find(w); frame != frames.end()) {
          frame->second.mapped = e.type == MapNotify;
        }
        break;
      }
      default:
        return;
    }
    const bool now = Viewable();
    // Only the step from hidden to viewable counts, so moving a shown window, or getting one event
    // through both the root's and the window's selection, adds no second entry.
    if (now && !viewable) {
      std::lock_guard lock(mu);
      maps.push_back(OnScreen());
      cv.notify_all();
    }
    viewable = now;
  }

  void Read() {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (!stop) {
      // Xlib may already hold events in its own queue, where poll on the socket can't see them, so
      // the queue is emptied first. The 50 ms limit lets the loop notice stop on a quiet
      // connection.
      while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        Note(e);
      }
      ::poll(&fd, 1, 50);
    }
  }
};

MapWatch::MapWatch(uint64_t xid) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.display = XOpenDisplay(nullptr);
  if (s.display == nullptr) return;
  s.root = DefaultRootWindow(s.display);
  s.client = static_cast<::Window>(xid);
  // Selecting before querying means a change made in between still arrives as an event.
  XSelectInput(s.display, s.root, SubstructureNotifyMask);
  XSelectInput(s.display, s.client, StructureNotifyMask);
  XSync(s.display, False);

  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(s.display, s.client, &root, &parent, &children, &count) != 0) {
    s.parent = parent;
    if (children != nullptr) XFree(children);
  }
  XWindowAttributes a;
  if (XGetWindowAttributes(s.display, s.client, &a) != 0) {
    // A window that is mapped under an unmapped parent reports IsUnviewable, which counts as
    // mapped here; Viewable looks at the frame separately.
    s.place = Place{a.x, a.y, a.border_width, a.map_state != IsUnmapped};
    s.width = a.width;
    s.height = a.height;
  }
  if (s.parent != s.root && XGetWindowAttributes(s.display, s.parent, &a) != 0) {
    s.frames[s.parent] = Place{a.x, a.y, a.border_width, a.map_state != IsUnmapped};
  }
  // A window already on the screen at this point adds no entry until it is hidden and shown again.
  s.viewable = s.Viewable();
  s.reader = std::thread([&s] { s.Read(); });
}

MapWatch::~MapWatch() {
  // Without a display no reader was started. Otherwise the thread must end before the connection
  // it reads is closed.
  if (state_->display == nullptr) return;
  state_->stop = true;
  state_->reader.join();
  XCloseDisplay(state_->display);
}

// Waits for the count, not for the next notification, so a map recorded earlier returns at once: n
// = 2 needs two entries and gives maps[1]. Without a display the wait runs its full time.
std::optional<Rect> MapWatch::AwaitMap(size_t n) {
  std::unique_lock lock(state_->mu);
  if (!state_->cv.wait_for(lock, std::chrono::seconds(20),
                           [&] { return state_->maps.size() >= n; })) {
    return std::nullopt;
  }
  return state_->maps[n - 1];
}

}  // namespace tovik::shell::testing
