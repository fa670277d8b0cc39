#include "platform/foreground.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace tovik::platform {
namespace {

std::string_view LastElement(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EndsWithExe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' &&
         (tail[3] | 0x20) == 'e';
}

std::string WithoutExe(std::string_view name) {
  return std::string(EndsWithExe(name) ? name.substr(0, name.size() - 4) : name);
}

struct Reply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Reply>;

xcb_atom_t Atom(xcb_connection_t* conn, std::string_view name) {
  Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a window property, or none when it is not set.
std::optional<std::vector<uint32_t>> Property(xcb_connection_t* conn, xcb_window_t window,
                                              xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, window, property, type, 0, 1024), nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) return std::nullopt;
  auto* values = static_cast<uint32_t*>(xcb_get_property_value(reply.get()));
  int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<uint32_t>(values, values + count);
}

std::vector<std::string> CommandLine(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The name of the program whose process made the window; empty when unknown.
std::string WindowProgram(xcb_connection_t* conn, xcb_window_t window) {
  auto pid = Property(conn, window, Atom(conn, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
  if (!pid || pid->empty() || (*pid)[0] == 0) return "";
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string((*pid)[0]) + "/exe", ec);
  if (ec) return "";
  return ProgramName(exe.string(), CommandLine((*pid)[0]));
}

}  // namespace

std::string ProgramName(std::string_view exe, const std::vector<std::string>& args) {
  std::string_view program = LastElement(exe);
  if (program.starts_with("wine")) {
    for (const auto& arg : args) {
      if (EndsWithExe(arg)) return WithoutExe(LastElement(arg));
    }
  }
  return WithoutExe(program);
}

Result<input::Foreground> QueryFullscreen() {
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(
      xcb_connect(nullptr, &screen_number), xcb_disconnect);
  if (int err = xcb_connection_has_error(conn.get())) {
    return Fail(Errorf("platform: connecting to the X server: error {}", err));
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return Fail(Error("platform: the X server has no such screen"));

  auto active = Property(conn.get(), screens.data->root, Atom(conn.get(), "_NET_ACTIVE_WINDOW"),
                         XCB_ATOM_WINDOW);
  if (!active) {
    return Fail(Error("platform: the window manager does not report the active window"));
  }
  input::Foreground front;
  if (active->empty() || (*active)[0] == XCB_WINDOW_NONE) return front;
  xcb_window_t window = (*active)[0];

  xcb_atom_t fullscreen = Atom(conn.get(), "_NET_WM_STATE_FULLSCREEN");
  if (auto states =
          Property(conn.get(), window, Atom(conn.get(), "_NET_WM_STATE"), XCB_ATOM_ATOM)) {
    front.fullscreen = fullscreen != XCB_ATOM_NONE &&
                       std::find(states->begin(), states->end(), fullscreen) != states->end();
  }
  front.process = WindowProgram(conn.get(), window);
  return front;
}

}  // namespace tovik::platform
