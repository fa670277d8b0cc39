// The foreground query against openbox: a window of this process made full screen with wmctrl.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/foreground.hpp"
#include "platform/test_command.hpp"

namespace tovik::platform {
namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name),
                            nullptr),
      std::free);
  return r ? r->atom : 0;
}

TEST(FullscreenQuery, AFullScreenWindowOfThisProgram) {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(xcb_connect(nullptr, nullptr),
                                                                    xcb_disconnect);
  ASSERT_EQ(xcb_connection_has_error(conn.get()), 0);
  xcb_connection_t* c = conn.get();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &root_mask);

  xcb_window_t window = xcb_generate_id(c);
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                      32, 1, &pid);
  xcb_map_window(c, window);
  xcb_flush(c);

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

  ASSERT_EQ(
      testing::Command({"wmctrl", "-i", "-r", std::to_string(window), "-b", "add,fullscreen"}), 0);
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

}  // namespace
}  // namespace tovik::platform
