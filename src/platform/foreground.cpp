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

// A window property asked for; its answer is taken by Values. Asking for several before taking
// any answer costs one round trip for all of them.
std::optional<xcb_get_property_cookie_t> Ask(xcb_connection_t* conn, xcb_window_t window,
                                             xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  return xcb_get_property(conn, 0, window, property, type, 0, 1024);
}

// The 32-bit values of a property asked for, or none when it is not set.
std::optional<std::vector<uint32_t>> Values(xcb_connection_t* conn,
                                            std::optional<xcb_get_property_cookie_t> asked) {
  if (!asked) return std::nullopt;
  Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, *asked, nullptr));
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

// The name of the program of process `pid`; empty when unknown.
std::string ProcessProgram(uint32_t pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return "";
  return ProgramName(exe.string(), CommandLine(pid));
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

struct FullscreenQuery::Connection {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn{nullptr, xcb_disconnect};
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t active = XCB_ATOM_NONE, state = XCB_ATOM_NONE, fullscreen = XCB_ATOM_NONE,
             pid = XCB_ATOM_NONE;
};

FullscreenQuery::FullscreenQuery() = default;
FullscreenQuery::~FullscreenQuery() = default;

Result<input::Foreground> FullscreenQuery::operator()() {
  std::lock_guard lock(mu_);
  if (conn_ && xcb_connection_has_error(conn_->conn.get())) conn_.reset();
  if (!conn_) {
    auto made = std::make_unique<Connection>();
    int screen_number = 0;
    made->conn.reset(xcb_connect(nullptr, &screen_number));
    xcb_connection_t* c = made->conn.get();
    if (int err = xcb_connection_has_error(c)) {
      return Fail(Errorf("platform: connecting to the X server: error {}", err));
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return Fail(Error("platform: the X server has no such screen"));
    made->root = screens.data->root;
    made->active = Atom(c, "_NET_ACTIVE_WINDOW");
    made->state = Atom(c, "_NET_WM_STATE");
    made->fullscreen = Atom(c, "_NET_WM_STATE_FULLSCREEN");
    made->pid = Atom(c, "_NET_WM_PID");
    conn_ = std::move(made);
  }
  xcb_connection_t* c = conn_->conn.get();

  auto active = Values(c, Ask(c, conn_->root, conn_->active, XCB_ATOM_WINDOW));
  if (!active) {
    return Fail(Error("platform: the window manager does not report the active window"));
  }
  input::Foreground front;
  if (active->empty() || (*active)[0] == XCB_WINDOW_NONE) return front;
  xcb_window_t window = (*active)[0];

  const auto asked_state = Ask(c, window, conn_->state, XCB_ATOM_ATOM);
  const auto asked_pid = Ask(c, window, conn_->pid, XCB_ATOM_CARDINAL);
  if (auto states = Values(c, asked_state)) {
    front.fullscreen =
        conn_->fullscreen != XCB_ATOM_NONE &&
        std::find(states->begin(), states->end(), conn_->fullscreen) != states->end();
  }
  auto pid = Values(c, asked_pid);
  uint32_t process = pid && !pid->empty() ? (*pid)[0] : 0;
  if (process == 0) return front;
  if (window != last_window_ || process != last_pid_ || last_program_.empty()) {
    last_window_ = window;
    last_pid_ = process;
    last_program_ = ProcessProgram(process);
  }
  front.process = last_program_;
  return front;
}

}  // namespace tovik::platform
