// The foreground query and its watch against openbox: windows of this process made full screen
// with wmctrl.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foreground.hpp"
#include "platform/foreground_watch.hpp"
#include "platform/testing/run_program.hpp"

namespace tovik::platform {
namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name),
                            nullptr),
      std::free);
  return r ? r->atom : 0;
}

// A mapped window of this process, which openbox makes the active one.
xcb_window_t MapWindow(xcb_connection_t* c, xcb_screen_t* screen) {
  xcb_window_t window = xcb_generate_id(c);
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                      32, 1, &pid);
  xcb_map_window(c, window);
  xcb_flush(c);
  return window;
}

int FullScreen(xcb_window_t window) {
  return testing::RunProgram(
      {"wmctrl", "-i", "-r", std::to_string(window), "-b", "add,fullscreen"});
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

TEST(FullscreenQuery, AFullScreenWindowOfThisProgram) {
  Connection conn(xcb_connect(nullptr, nullptr), xcb_disconnect);
  ASSERT_EQ(xcb_connection_has_error(conn.get()), 0);
  xcb_connection_t* c = conn.get();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &root_mask);
  xcb_window_t window = MapWindow(c, screen);

  // Waits, event by event, until `done` holds; false after a bound only a broken setup reaches.
  auto wait_until = [&](const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
      if (done()) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
    return true;
  };

  // One query for the whole test, as the program keeps one.
  FullscreenQuery query;
  std::string me = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  ASSERT_TRUE(wait_until([&] {
    auto front = query();
    return front && front->process == me;
  }));
  auto front = query();
  ASSERT_TRUE(front) << front.error().Message();
  EXPECT_FALSE(front->fullscreen);

  ASSERT_EQ(FullScreen(window), 0);
  ASSERT_TRUE(wait_until([&] {
    auto f = query();
    return f && f->fullscreen;
  }));
  front = query();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->process, me);
  xcb_destroy_window(c, window);
  xcb_flush(c);
}

// The watch's notices, counted.
class Notices {
 public:
  void Tell() {
    {
      std::lock_guard lock(mu_);
      ++count_;
    }
    told_.notify_all();
  }
  // Takes the notices that came since the last call, or waits for one, until `done` holds
  // after one; false once none came for a while, which only a broken watch reaches.
  bool Until(const std::function<bool()>& done) {
    std::unique_lock lock(mu_);
    while (true) {
      if (!told_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ > taken_; })) {
        return false;
      }
      taken_ = count_;
      lock.unlock();
      bool ok = done();
      lock.lock();
      if (ok) return true;
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable told_;
  int count_ = 0;
  int taken_ = 0;
};

TEST(ForegroundWatch, TellsOfEachNewActiveWindowAndOfItsGoingFullScreen) {
  Notices notices;
  bool lost = false;
  auto watch = WatchForeground([&] { notices.Tell(); }, [&] { lost = true; });
  ASSERT_TRUE(watch) << watch.error().Message();

  Connection conn(xcb_connect(nullptr, nullptr), xcb_disconnect);
  ASSERT_EQ(xcb_connection_has_error(conn.get()), 0);
  xcb_connection_t* c = conn.get();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  FullscreenQuery query;
  std::string me = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  auto in_front = [&](bool fullscreen) {
    return [&, fullscreen] {
      auto front = query();
      return front && front->process == me && front->fullscreen == fullscreen;
    };
  };

  // Each step is seen on a notice of the watch: nothing here polls.
  xcb_window_t first = MapWindow(c, screen);
  ASSERT_TRUE(notices.Until(in_front(false)));
  ASSERT_EQ(FullScreen(first), 0);
  ASSERT_TRUE(notices.Until(in_front(true)));
  // A second window taking the front moves the watch of the state to it.
  xcb_window_t second = MapWindow(c, screen);
  ASSERT_TRUE(notices.Until(in_front(false)));
  ASSERT_EQ(FullScreen(second), 0);
  ASSERT_TRUE(notices.Until(in_front(true)));

  xcb_destroy_window(c, second);
  xcb_destroy_window(c, first);
  xcb_flush(c);
  watch->reset();
  EXPECT_FALSE(lost);
}

}  // namespace
}  // namespace tovik::platform
