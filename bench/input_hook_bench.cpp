// The global input hook's cost, beside a minimal XInput raw-event listener (its own thread and X
// connection, the same events selected, each event read and freed) measured in the same run:
//  - CPU time and wake-ups per second of each thread while nothing happens for 10 s (target:
//    no wake-ups of the hook);
//  - the same during five rounds of 2 s of 1,000 relative XTest motions a second, with a button
//    held and without, each round printed with the load (target: the median of the rounds'
//    ratios of the hook's CPU at most 1.2 times the listener's, with the button beside the
//    listener that also reads the pointer, as the hook then does);
//  - the time from the motion that completes a shake to the shake callback, through the gesture
//    loop (p50 and p95).
// The gesture loop's own thread is shown beside the hook's, and a second listener that also reads
// the pointer as the hook does while a button is held. Needs an X display with XInput 2.2
// and XTest: scripts/bench runs it under tests/with-display.
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/gestures.hpp"
#include "base/clock.hpp"
#include "input/game_detector.hpp"
#include "input/gestures.hpp"
#include "platform/input_hook.hpp"
#include "processes.hpp"

namespace tovik {
namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kBurstRounds = 5;
constexpr auto kBurstRound = 2s;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "input_hook_bench: %s\n", what.c_str());
  std::exit(1);
}

std::set<pid_t> Tasks() {
  std::set<pid_t> out;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) Die("cannot read /proc/self/task");
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') out.insert(static_cast<pid_t>(std::atoi(e->d_name)));
  }
  closedir(d);
  return out;
}

// What one thread of this process has used so far.
struct Usage {
  double cpu = 0;       // seconds on a CPU
  int64_t wakeups = 0;  // times it blocked and was woken again
};

Usage UsageOf(pid_t tid) {
  Usage u;
  // The kernel's per-thread CPU clock (CPUCLOCK_SCHED of a thread id).
  clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) Die("cannot read a thread's CPU clock");
  u.cpu = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) u.wakeups = std::atoll(line.c_str() + 24);
  }
  return u;
}

xcb_connection_t* Connect() {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) Die("cannot connect to the X server");
  return conn;
}

xcb_window_t Root(xcb_connection_t* conn) {
  return xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
}

// The reference: what any XInput raw-event listener must do at the least. With `read_pointer`
// it also reads the pointer as the hook does while a button is held (raw motion carries no
// position): at most once per 4 ms on a raw motion.
class MinimalListener {
 public:
  explicit MinimalListener(bool read_pointer = false)
      : read_pointer_(read_pointer), conn_(Connect()), stop_(eventfd(0, EFD_CLOEXEC)) {
    struct {
      xcb_input_event_mask_t head;
      uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    std::free(
        xcb_input_xi_query_version_reply(conn_, xcb_input_xi_query_version(conn_, 2, 2), nullptr));
    xcb_generic_error_t* error = xcb_request_check(
        conn_, xcb_input_xi_select_events_checked(conn_, Root(conn_), 1, &mask.head));
    if (error != nullptr) Die("the listener cannot select raw events");
    thread_ = std::thread([this] { Loop(); });
    std::unique_lock lock(mu_);
    started_.wait(lock, [&] { return tid_ != 0; });
  }
  ~MinimalListener() {
    uint64_t one = 1;
    if (write(stop_, &one, sizeof one) != sizeof one) Die("cannot stop the listener");
    thread_.join();
    close(stop_);
    xcb_disconnect(conn_);
  }
  pid_t Tid() const { return tid_; }
  int64_t Events() const { return events_.load(); }

 private:
  void Loop() {
    {
      std::lock_guard lock(mu_);
      tid_ = gettid();
    }
    started_.notify_all();
    while (true) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        events_.fetch_add(1, std::memory_order_relaxed);
        if (read_pointer_) Follow(e);
        std::free(e);
      }
      pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
    }
  }

  void Follow(xcb_generic_event_t* e) {
    if ((e->response_type & 0x7f) != XCB_GE_GENERIC) return;
    auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(e);
    bool button = raw->detail >= 1 && raw->detail <= 3;
    if (raw->event_type == XCB_INPUT_RAW_BUTTON_PRESS && button) held_ |= 1u << raw->detail;
    if (raw->event_type == XCB_INPUT_RAW_BUTTON_RELEASE && button) held_ &= ~(1u << raw->detail);
    if (raw->event_type != XCB_INPUT_RAW_MOTION || held_ == 0) return;
    if (Steady::now() - last_read_ < 4ms) return;
    last_read_ = Steady::now();
    std::free(xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, Root(conn_)), nullptr));
  }

  const bool read_pointer_;
  uint32_t held_ = 0;
  Steady::time_point last_read_{};
  xcb_connection_t* conn_;
  int stop_;
  std::mutex mu_;
  std::condition_variable started_;
  pid_t tid_ = 0;
  std::atomic<int64_t> events_ = 0;
  std::thread thread_;
};

// Plays the user through XTest on a connection of its own. It holds a pointer grab, so the
// window manager sees no clicks; raw events reach the listeners all the same.
class User {
 public:
  User() : conn_(Connect()) {
    std::free(xcb_grab_pointer_reply(
        conn_,
        xcb_grab_pointer(conn_, 0, Root(conn_), XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    // The middle of the screen, so relative moves are never cut at an edge (a warp makes no
    // raw motion).
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    xcb_warp_pointer(conn_, XCB_NONE, Root(conn_), 0, 0, 0, 0,
                     static_cast<int16_t>(screen->width_in_pixels / 2),
                     static_cast<int16_t>(screen->height_in_pixels / 2));
    Sync();
  }
  ~User() {
    xcb_ungrab_pointer(conn_, XCB_CURRENT_TIME);
    Sync();
    xcb_disconnect(conn_);
  }
  void Button(bool down) {
    Fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, 0);
    Sync();
  }
  void MoveBy(int dx) {
    Fake(XCB_MOTION_NOTIFY, 1, dx);
    xcb_flush(conn_);
  }
  void Sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

 private:
  void Fake(uint8_t type, uint8_t detail, int dx) {
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, XCB_NONE, static_cast<int16_t>(dx),
                        0, 0);
  }
  xcb_connection_t* conn_;
};

// Motions at `hz` for `length`, each an absolute deadline so late ones catch up.
int64_t Motions(User& user, int hz, Steady::duration length) {
  const auto step = std::chrono::nanoseconds(1'000'000'000 / hz);
  const auto start = Steady::now();
  int64_t sent = 0;
  for (auto next = start; next < start + length; next += step) {
    std::this_thread::sleep_until(next);
    user.MoveBy(sent % 2 == 0 ? 3 : -3);
    ++sent;
  }
  user.Sync();
  return sent;
}

struct Figures {
  Usage hook, loop, listener, reader;
  double seconds = 0;
};

struct Phase {
  pid_t hook, loop, listener, reader;
  Steady::time_point start = Steady::now();
  Usage h = UsageOf(hook), l = UsageOf(loop), r = UsageOf(listener), p = UsageOf(reader);

  Figures End() const {
    auto diff = [](Usage a, Usage b) { return Usage{b.cpu - a.cpu, b.wakeups - a.wakeups}; };
    return {diff(h, UsageOf(hook)), diff(l, UsageOf(loop)), diff(r, UsageOf(listener)),
            diff(p, UsageOf(reader)), std::chrono::duration<double>(Steady::now() - start).count()};
  }
};

void Print(const char* phase, const Figures& f) {
  auto line = [&](const char* who, const Usage& u) {
    std::printf("  %-28s CPU %7.1f ms (%5.2f%%), %8.1f wake-ups/s\n", who, u.cpu * 1000,
                u.cpu / f.seconds * 100, static_cast<double>(u.wakeups) / f.seconds);
  };
  std::printf("%s, %.1f s:\n", phase, f.seconds);
  line("tovik input hook", f.hook);
  line("tovik gesture loop", f.loop);
  line("minimal raw-event listener", f.listener);
  line("the same, reading the pointer", f.reader);
}

// kBurstRounds rounds of motions; each round prints the hook's CPU beside the listener doing the
// hook's work (with a button held the hook reads the pointer too) with the load, and the phase's
// figure is the median of the rounds' ratios. The breakdown adds up every round.
void Burst(const char* phase, User& user, MinimalListener& listener, MinimalListener& reader,
           pid_t hook, pid_t loop, bool held) {
  std::printf("%s, %d rounds of %lld s:\n", phase, kBurstRounds,
              static_cast<long long>(kBurstRound.count()));
  bench::RatioRounds rounds("hook CPU", held ? "pointer reader CPU" : "listener CPU");
  Figures total;
  int64_t sent = 0, heard = 0;
  auto add = [](Usage& to, const Usage& u) {
    to.cpu += u.cpu;
    to.wakeups += u.wakeups;
  };
  for (int round = 0; round < kBurstRounds; ++round) {
    if (held) user.Button(true);
    int64_t before = listener.Events();
    Phase p{hook, loop, listener.Tid(), reader.Tid()};
    sent += Motions(user, 1000, kBurstRound);
    Figures f = p.End();
    if (held) user.Button(false);
    heard += listener.Events() - before;
    add(total.hook, f.hook);
    add(total.loop, f.loop);
    add(total.listener, f.listener);
    add(total.reader, f.reader);
    total.seconds += f.seconds;
    rounds.Add(f.hook.cpu * 1000, (held ? f.reader.cpu : f.listener.cpu) * 1000);
  }
  Print("  all rounds", total);
  std::printf("  %lld motions sent, %lld raw events heard by the listener\n",
              static_cast<long long>(sent), static_cast<long long>(heard));
  std::printf("  %s\n", rounds.Summary("target <= 1.20").c_str());
}

}  // namespace
}  // namespace tovik

int main() {
  using namespace tovik;
  // Every thread on one CPU: on a loaded machine the time stolen from a CPU then falls on the
  // hook and the listeners alike, and their figures stay comparable.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) Die("cannot keep the threads on one CPU");
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Steady::time_point> shaken;
  input::Gestures recognisers(nullptr, [&] {
    auto at = Steady::now();
    {
      std::lock_guard lock(mu);
      shaken = at;
    }
    cv.notify_all();
  });
  recognisers.SetShakeSensitivity("normal");
  input::GameDetector games([]() -> Result<input::Foreground> { return input::Foreground{}; },
                            nullptr, nullptr);

  // The process's timer thread starts with its first timer. The game detector arms one as its
  // loop starts, beside the hook's start, where the new thread would be taken for the hook's:
  // started here, it is there before.
  (void)SystemClock()->After(std::chrono::hours(1), [] {});
  MinimalListener listener;
  MinimalListener reader(true);
  pid_t hook_tid = 0, loop_tid = 0;
  Context ctx = Context::Background().WithCancel();
  std::thread loop([&] {
    app::runGestures(
        ctx, recognisers, games, Logger(),
        [&]() -> Result<std::unique_ptr<platform::InputSource>> {
          std::set<pid_t> before = Tasks();
          auto hook = platform::StartInputHook();
          if (!hook) Die("starting the hook: " + hook.error().Message());
          std::set<pid_t> started;
          std::ranges::set_difference(Tasks(), before, std::inserter(started, started.end()));
          if (started.size() != 1) Die("cannot tell the hook's thread");
          {
            std::lock_guard lock(mu);
            hook_tid = *started.begin();
            loop_tid = gettid();
          }
          cv.notify_all();
          return std::unique_ptr<platform::InputSource>(std::move(*hook));
        },
        // The detector would wake the loop's neighbour only; keep it out of the figures' way.
        [](std::function<void()>,
           std::function<void()>) -> Result<std::unique_ptr<platform::ForegroundWatch>> {
          return std::make_unique<platform::ForegroundWatch>();
        },
        std::chrono::hours(1));
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return hook_tid != 0; });
  }

  {
    User user;
    Phase idle{hook_tid, loop_tid, listener.Tid(), reader.Tid()};
    std::this_thread::sleep_for(10s);
    Figures f = idle.End();
    Print("idle", f);
    std::printf("  hook wake-ups while idle: %lld (target 0: %s)\n",
                static_cast<long long>(f.hook.wakeups), f.hook.wakeups == 0 ? "met" : "missed");

    Burst("1,000 Hz motion, no button held", user, listener, reader, hook_tid, loop_tid, false);
    Burst("1,000 Hz motion, left button held", user, listener, reader, hook_tid, loop_tid, true);

    // Shakes: five strokes 10 ms apart, the fifth completing it; then past the cool-down.
    std::vector<double> latencies;
    int missed = 0;
    for (int trial = 0; trial < 30; ++trial) {
      user.Button(true);
      {
        std::lock_guard lock(mu);
        shaken.reset();
      }
      Steady::time_point last{};
      for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(10ms);
        last = Steady::now();
        user.MoveBy(i % 2 == 0 ? 40 : -40);
      }
      std::unique_lock lock(mu);
      if (cv.wait_for(lock, 2s, [&] { return shaken.has_value(); }) && *shaken >= last) {
        latencies.push_back(std::chrono::duration<double, std::milli>(*shaken - last).count());
      } else {
        ++missed;
      }
      lock.unlock();
      user.Button(false);
      std::this_thread::sleep_for(600ms);
    }
    if (latencies.empty()) Die("no shake was recognised");
    std::printf(
        "last motion of a shake to the shake callback: p50 %.2f ms, p95 %.2f ms (%zu "
        "shakes, %d not recognised at their last motion)\n",
        bench::Percentile(latencies, 0.5), bench::Percentile(latencies, 0.95), latencies.size(),
        missed);
  }
  ctx.Cancel();
  loop.join();
  return 0;
}
