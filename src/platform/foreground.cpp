/*
 * Answers what is in front by following a chain: the root window names the active window, that
 * window gives its state and process id, and /proc gives the program behind the id. The connection
 * and the last program name are kept between calls under one mutex, so calls from several threads
 * take turns. A missing state or process id leaves its part of the answer at the default; only a
 * failed connection or an unreported active window is an error.
 */
#include "platform/foreground.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace tovik::platform {
namespace {

// Both separators count because a command line run by Wine may hold paths such as
// C:\Games\Game.EXE.
std::string_view LastElement(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EndsWithExe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  // Setting bit 0x20 lowers an ASCII capital: 'E' is 0x45 and becomes 0x65, 'e'.
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' &&
         (tail[3] | 0x20) == 'e';
}

std::string WithoutExe(std::string_view name) {
  return std::string(EndsWithExe(name) ? name.substr(0, name.size() - 4) : name);
}

// Arguments in cmdline are split at NUL bytes, and empty ones are kept. A file that can't be read
// gives an empty list.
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
  // For wine64-preloader the first argument ending in ".exe" names the program. With no such
  // argument, as for wineserver, the executable's own name is used.
  if (program.starts_with("wine")) {
    for (const auto& arg : args) {
      if (EndsWithExe(arg)) return WithoutExe(LastElement(arg));
    }
  }
  return WithoutExe(program);
}

FullscreenQuery::FullscreenQuery() = default;
FullscreenQuery::~FullscreenQuery() = default;

Result<input::Foreground> FullscreenQuery::operator()() {
  std::lock_guard lock(mu_);
  // A connection in error never recovers, so it is dropped here and a new one is made below, with
  // its atoms looked up again.
  if (conn_ && xcb_connection_has_error(conn_->conn.get())) conn_.reset();
  if (!conn_) {
    auto made = ConnectEwmh();
    if (!made) return Fail(made.error());
    conn_ = std::move(*made);
  }
  xcb_connection_t* c = conn_->conn.get();

  auto active = Values(c, Ask(c, conn_->root, conn_->active, XCB_ATOM_WINDOW));
  if (!active) {
    return Fail(Error("platform: the window manager does not report the active window"));
  }
  input::Foreground front;
  if (active->empty() || (*active)[0] == XCB_WINDOW_NONE) return front;
  xcb_window_t window = (*active)[0];

  // Both requests go out before either answer is read, which saves a round trip.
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
  // Window and process are both compared because the server can give a freed window id to another
  // program. An empty name isn't taken as known, so a failed lookup is tried again on the next
  // call.
  if (window != last_window_ || process != last_pid_ || last_program_.empty()) {
    last_window_ = window;
    last_pid_ = process;
    last_program_ = ProcessProgram(process);
  }
  front.process = last_program_;
  return front;
}

}  // namespace tovik::platform
