// Watches windows of other programs from outside and plays the user through XTest, on an X
// connection of its own: maps, unmaps and moves of watched windows, the compositor's damage
// reports on them (the program drew into them), and the raw key presses that every XInput
// client sees. Each event is stamped when this connection reads it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik::bench {

using Clock = std::chrono::steady_clock;

struct WindowEvent {
  enum class Kind { kMapped, kUnmapped, kMoved, kDamaged, kRawKey };
  Kind kind;
  unsigned long window = 0;  // the watched window, or 0 for a raw key
  int keycode = 0;           // for kRawKey
  Clock::time_point at;
};

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

class XProbe {
 public:
  // Dies with a message naming `bench` when there is no display or it lacks XInput 2, XTest or
  // Damage.
  explicit XProbe(std::string bench);
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  // The viewable top-level window of process `pid` with the title `title`, if any.
  std::optional<unsigned long> FindWindow(pid_t pid, const std::string& title);
  // Reports maps, unmaps and moves of `window` and damage to its content.
  void Watch(unsigned long window);
  bool Viewable(unsigned long window);
  // The window's place on the screen.
  Point Position(unsigned long window);
  // The pixel at (x, y) of the window as the compositor has it now (ARGB for a window with
  // transparency); none when it can't be read.
  std::optional<uint32_t> Pixel(unsigned long window, Point at);

  // The next event, or none once `deadline` passed.
  std::optional<WindowEvent> Next(Clock::time_point deadline);
  // Drops what was read so far.
  void Drain();

  // The key code of a key symbol (XK_t ...) in the current keymap.
  int Keycode(unsigned long keysym);
  // Presses the keys of `keysyms` in order, then releases them in reverse; returns the key code
  // of the last one.
  int Chord(const std::vector<unsigned long>& keysyms);
  void MoveTo(int x, int y);
  void MoveBy(int dx, int dy);
  void Button(bool down);
  // Waits until the server has handled everything sent.
  void Sync();

 private:
  std::string bench_;
  void* display_;  // Display*
  unsigned long root_;
  int damage_event_ = 0;
  int xi_opcode_ = 0;
  std::vector<std::pair<unsigned long, unsigned long>> damages_;  // window, damage
};

}  // namespace tovik::bench
