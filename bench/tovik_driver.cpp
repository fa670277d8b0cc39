/*
 * Runs the program under test and steers its window purely through X: the hotkey goes in as key
 * presses, and the results come back as window events. Start-up finds the window id first, because
 * the later calls match events against it. The probe is shared with the caller, so events read
 * while waiting here are gone for the caller too.
 */
#include "tovik_driver.hpp"

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>

namespace tovik::bench {
namespace {

using namespace std::chrono_literals;

std::string DataFolder(const std::string& folder) {
  std::string data = folder + "/data";
  std::filesystem::create_directories(data);
  std::ofstream(data + "/settings.json") << R"({"modifierKey": "ctrl+alt+t"})"
                                         << "\n";
  return data;
}

}  // namespace

// DataFolder runs while the arguments are built, so the settings file is complete before the
// program starts and reads its hotkey.
TovikDriver::TovikDriver(std::string_view bench, XProbe& probe, const std::string& folder)
    : bench_(bench),
      probe_(probe),
      program_(bench, {TOVIK_PROGRAM, "--user-data-dir", DataFolder(folder)},
               folder + "/tovik.err") {
  auto deadline = Clock::now() + 60s;
  while (drop_ == 0) {
    if (auto found = probe_.FindWindow(program_.Pid(), "Tovik")) {
      drop_ = *found;
      break;
    }
    if (Clock::now() > deadline) Die(bench_, "no drop window within 60 s:\n" + Errors());
    // Nothing is watched yet: this only waits.
    probe_.Next(Clock::now() + 100ms);
  }
  probe_.Watch(drop_);
}

int TovikDriver::PressHotkey() { return probe_.Chord({XK_Control_L, XK_Alt_L, XK_t}); }

TovikDriver::Presses TovikDriver::Hide() {
  Presses p;
  // Only a timed-out wait reaches the increment: success on the third press returns made 3,
  // unanswered 2.
  for (; p.made < 10; ++p.unanswered) {
    if (!probe_.Viewable(drop_)) return p;
    // An unmap left over from earlier would otherwise pass for this press's answer.
    probe_.Drain();
    PressHotkey();
    ++p.made;
    if (WaitFor(WindowEvent::Kind::kUnmapped, 2s)) return p;
  }
  Die(bench_, "the hotkey did not hide the drop window in ten presses:\n" + Errors());
}

std::optional<Clock::time_point> TovikDriver::WaitFor(WindowEvent::Kind kind,
                                                      Clock::duration limit) {
  // Fixed once, so a stream of other events cannot stretch the wait.
  auto deadline = Clock::now() + limit;
  while (auto e = probe_.Next(deadline)) {
    if (e->kind == kind && e->window == drop_) return e->at;
  }
  return std::nullopt;
}

}  // namespace tovik::bench
