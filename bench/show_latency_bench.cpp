// Show latency: from the hotkey's raw key event (pressed through XTest, the key's press as an
// XInput raw event reaches this program) to the window mapped (its MapNotify) and to its first
// frame, p50 and p95 over 20 runs. The first frame is the first damage report on the window after
// the map (the program drew into it) after which the window's middle pixel, read back from the
// compositor, is opaque: the page drawn, not a window only cleared. (What the window shows at the
// map itself can be its last frame from before it was hidden.) Beside it in the same run, a
// minimal GTK + WebKitGTK window, written here: a raw-key listener thread hands its key to the GTK
// main loop, which shows a frameless, transparent, always-on-top window of the drop window's size
// whose page is one coloured panel, painted in software as the drop window's is. Each window has a
// key of its own (Tovik ctrl+alt+t, the minimal window ctrl+alt+y) and one press shows one window,
// the two in turns, so neither waits for the other. Each run first hides both (Tovik with its
// hotkey, the minimal window when told). The runs are done twice: on the machine as it is, and with
// a CPU load added on every core but one; each prints the load over its runs and the median of the
// pairs' ratios with their range. Needs a display with a compositor: scripts/bench runs it under
// tests/with-display --compositor.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/cores.hpp"
#include "processes.hpp"
#include "tovik_driver.hpp"
#include "x_probe.hpp"

namespace tovik::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBench = "show_latency_bench";
constexpr int kRuns = 20;
constexpr int kWarmUps = 2;
constexpr auto kLimit = 5s;

// ---- The minimal window (a child process of its own) ----

constexpr const char* kPanel =
    "<!doctype html><html><head><meta charset=\"UTF-8\"></head>"
    "<body style=\"margin:0;background:transparent\"><div style=\"position:fixed;inset:8px;"
    "border-radius:16px;background:#20242c\"></div></body></html>";

struct Minimal {
  GtkWidget* window = nullptr;
  bool mapped = false;
  bool loaded = false;
  bool ready = false;
};

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void SayReady(Minimal* m) {
  if (m->ready || !m->mapped || !m->loaded) return;
  m->ready = true;
  Say("ready " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(m->window))));
}

// On the GTK main loop: the hotkey shows the window when hidden, as Tovik's does.
gboolean OnHotkey(gpointer data) {
  auto* m = static_cast<Minimal*>(data);
  if (!gtk_widget_get_visible(m->window)) {
    gtk_widget_show(m->window);
    gtk_window_present(GTK_WINDOW(m->window));
  }
  Say("key");
  return G_SOURCE_REMOVE;
}

// The least a global hotkey needs: raw key events on a connection of its own, read on a thread
// of their own, the modifiers followed by hand (raw events carry no state). Selected before the
// window shows, so no key after "ready" goes unseen.
struct Listener {
  Display* display;
  std::set<int> ctrl, alt;
  int key;
};

Listener SelectHotkey() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) std::_Exit(3);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  XSync(d, False);
  auto code = [&](KeySym k) { return static_cast<int>(XKeysymToKeycode(d, k)); };
  return {
      d, {code(XK_Control_L), code(XK_Control_R)}, {code(XK_Alt_L), code(XK_Alt_R)}, code(XK_y)};
}

void ListenForHotkey(Listener l, Minimal* m) {
  Display* d = l.display;
  std::set<int> held;
  for (;;) {
    ::XEvent e;
    XNextEvent(d, &e);
    if (e.type != GenericEvent || !XGetEventData(d, &e.xcookie)) continue;
    int code = static_cast<XIRawEvent*>(e.xcookie.data)->detail;
    bool down = e.xcookie.evtype == XI_RawKeyPress;
    XFreeEventData(d, &e.xcookie);
    if (!down) {
      held.erase(code);
      continue;
    }
    held.insert(code);
    auto any = [&](const std::set<int>& keys) {
      return std::ranges::any_of(keys, [&](int k) { return held.contains(k); });
    };
    if (code == l.key && any(l.ctrl) && any(l.alt)) g_idle_add(OnHotkey, m);
  }
}

// "hide" on standard input hides the window.
gboolean OnCommand(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* m = static_cast<Minimal*>(data);
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (std::string_view(line).starts_with("hide")) gtk_widget_hide(m->window);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int RunMinimal() {
  XInitThreads();
  gtk_init(nullptr, nullptr);
  static Minimal m;
  m.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(m.window);
  gtk_window_set_title(window, "Minimal");
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_default_size(window, 264, 264);
  gtk_window_move(window, 40, 480);
  GdkScreen* screen = gtk_widget_get_screen(m.window);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
      rgba != nullptr && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(m.window, rgba);
    gtk_widget_set_app_paintable(m.window, TRUE);
  }
  GtkWidget* view = webkit_web_view_new();
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(m.window), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* m = static_cast<Minimal*>(data);
                     if (event == WEBKIT_LOAD_FINISHED) m->loaded = true;
                     SayReady(m);
                   }),
                   &m);
  g_signal_connect(m.window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     auto* m = static_cast<Minimal*>(data);
                     m->mapped = true;
                     SayReady(m);
                     return FALSE;
                   }),
                   &m);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPanel, nullptr);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), OnCommand, &m);
  std::thread(ListenForHotkey, SelectHotkey(), &m).detach();
  gtk_widget_show_all(m.window);
  gtk_main();
  return 0;
}

// ---- The parent ----

// Both pages are opaque in the middle; a window that only cleared itself is transparent there.
constexpr Point kMiddle = {132, 132};
bool Opaque(std::optional<uint32_t> pixel) { return pixel && (*pixel >> 24) != 0; }

// When one window was mapped and first drawn after the key.
struct Shown {
  unsigned long window;
  std::optional<Clock::time_point> mapped, drawn;
  bool Done() const { return drawn.has_value(); }
};

struct Series {
  std::vector<double> mapped, drawn, loads;
};

void Print(const char* who, const Series& s) {
  std::printf("    %-24s map p50 %6.1f ms, p95 %6.1f ms; first frame p50 %6.1f ms, p95 %6.1f ms\n",
              who, Percentile(s.mapped, 0.5), Percentile(s.mapped, 0.95), Percentile(s.drawn, 0.5),
              Percentile(s.drawn, 0.95));
}

// A CPU load on every core but one while it lives: child processes that spin.
class BusyCores {
 public:
  BusyCores() {
    const unsigned cores = std::max(2u, UsableCores());
    for (unsigned i = 0; i + 1 < cores; ++i) {
      pid_t pid = ::fork();
      if (pid < 0) Die(kBench, "fork failed");
      if (pid == 0) {
        volatile uint64_t n = 0;
        for (;;) n = n + 1;
      }
      pids_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  size_t Count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

class Rounds {
 public:
  Rounds(XProbe& probe, TovikDriver& tovik, Program& minimal, unsigned long reference)
      : probe_(probe), tovik_(tovik), minimal_(minimal), reference_(reference) {}

  // kRuns shows of each window after kWarmUps of each, one window a key press, in turns.
  void Measure(Series& ours, Series& theirs) {
    int done = 0;
    while (ours.drawn.size() < static_cast<size_t>(kRuns) ||
           theirs.drawn.size() < static_cast<size_t>(kRuns)) {
      if (missed_ > 2 * kRuns) {
        Die(kBench, "too many key presses went unanswered:\n" + tovik_.Errors());
      }
      const bool our_turn = done % 2 == 0;
      auto shown = Show(our_turn);
      if (!shown) {
        ++missed_;
        continue;
      }
      if (done++ < 2 * kWarmUps) continue;
      Series& series = our_turn ? ours : theirs;
      series.mapped.push_back(shown->first);
      series.drawn.push_back(shown->second);
      series.loads.push_back(Load());
    }
  }
  int Missed() const { return missed_; }
  int Unanswered() const { return unanswered_; }

 private:
  // Hides both windows, then shows one with its key: the times to its map and its first frame.
  std::optional<std::pair<double, double>> Show(bool ours) {
    unanswered_ += tovik_.Hide().unanswered;
    if (probe_.Viewable(reference_)) {
      minimal_.WriteLine("hide");
      auto deadline = Clock::now() + kLimit;
      while (probe_.Viewable(reference_) && Clock::now() < deadline) {
        probe_.Next(Clock::now() + 5ms);
      }
      if (probe_.Viewable(reference_)) Die(kBench, "the minimal window did not hide");
    }
    probe_.Drain();

    const int code = ours ? tovik_.PressHotkey() : probe_.Chord({XK_Control_L, XK_Alt_L, XK_y});
    std::optional<Clock::time_point> key;
    Shown window{ours ? tovik_.Drop() : reference_};
    auto deadline = Clock::now() + kLimit;
    while (!(key && window.Done())) {
      auto e = probe_.Next(deadline);
      if (!e) break;
      if (e->kind == WindowEvent::Kind::kRawKey && e->keycode == code && !key) key = e->at;
      if (e->window != window.window) continue;
      if (e->kind == WindowEvent::Kind::kMapped && !window.mapped) window.mapped = e->at;
      if (e->kind == WindowEvent::Kind::kDamaged && window.mapped && !window.drawn &&
          Opaque(probe_.Pixel(window.window, kMiddle))) {
        window.drawn = e->at;
      }
    }
    // The minimal window answers every key press of its own with a line.
    if (!ours && !minimal_.ReadLine(Clock::now() + kLimit)) {
      Die(kBench, "the minimal window missed a key");
    }
    if (!key || !window.Done()) return std::nullopt;
    return std::pair{Millis(*window.mapped - *key), Millis(*window.drawn - *key)};
  }

  XProbe& probe_;
  TovikDriver& tovik_;
  Program& minimal_;
  const unsigned long reference_;
  int missed_ = 0, unanswered_ = 0;
};

// Both sides' percentiles, the load over the runs, and the median of the ratios of each of our
// first frames to the minimal window's shown right after it, with their range.
void Report(const char* when, const Series& ours, const Series& theirs) {
  std::vector<double> loads = ours.loads;
  loads.insert(loads.end(), theirs.loads.begin(), theirs.loads.end());
  std::printf("  %s, load %.1f to %.1f:\n", when, std::ranges::min(loads), std::ranges::max(loads));
  Print("tovik drop window", ours);
  Print("minimal GTK+WebKit", theirs);
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(ours.drawn.size(), theirs.drawn.size()); ++i) {
    ratios.push_back(ours.drawn[i] / theirs.drawn[i]);
  }
  const double ratio = Median(ratios);
  std::printf(
      "    first frame, ours / the minimal window's in each pair of runs: median %.2f (%.2f to "
      "%.2f over %zu pairs; target <= 1.2: %s); p95 ratio %.2f\n",
      ratio, std::ranges::min(ratios), std::ranges::max(ratios), ratios.size(),
      ratio <= 1.2 ? "met" : "missed",
      Percentile(ours.drawn, 0.95) / Percentile(theirs.drawn, 0.95));
}

int RunParent() {
  XProbe probe{std::string(kBench)};
  TempFolder folder("tovik-show-bench");
  TovikDriver tovik(kBench, probe, folder.Path());
  Program minimal(kBench, {"/proc/self/exe", "minimal"}, folder.Path() + "/minimal.err", true);
  auto ready = minimal.ReadLine(Clock::now() + 60s);
  if (!ready || !ready->starts_with("ready ")) {
    Die(kBench, "the minimal window did not start:\n" + minimal.Errors());
  }
  const unsigned long reference = std::stoul(ready->substr(6));
  probe.Watch(reference);

  Rounds rounds(probe, tovik, minimal, reference);
  Series as_is_ours, as_is_theirs, busy_ours, busy_theirs;
  rounds.Measure(as_is_ours, as_is_theirs);
  size_t busy_cores = 0;
  {
    BusyCores load;
    busy_cores = load.Count();
    rounds.Measure(busy_ours, busy_theirs);
  }

  std::printf(
      "hotkey to window shown: from the key's raw event to MapNotify and to the first frame (the "
      "first damage report after the map with the page's opaque middle read back), one window a "
      "key press, in turns, %d runs of each after %d warm-ups:\n",
      kRuns, kWarmUps);
  Report("as the machine is", as_is_ours, as_is_theirs);
  Report(("with " + std::to_string(busy_cores) + " more cores spinning").c_str(), busy_ours,
         busy_theirs);
  std::printf(
      "  %d runs retried (a window not shown and drawn within %lld s), %d hotkey presses "
      "not acted on while hiding\n",
      rounds.Missed(), static_cast<long long>(kLimit.count()), rounds.Unanswered());
  return 0;
}

}  // namespace
}  // namespace tovik::bench

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "minimal") return tovik::bench::RunMinimal();
  if (argc != 1) {
    std::fprintf(stderr, "usage: show_latency_bench (needs an X display with a compositor)\n");
    return 2;
  }
  return tovik::bench::Main(tovik::bench::RunParent);
}
