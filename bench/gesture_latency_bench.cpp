// Gesture latency: from the last motion of a shake to the drop window mapped (its MapNotify) and
// to the end of its slide, p50 and p95 over 20 runs. Each run hides the drop window with the
// hotkey, starts a file drag from the test drag source (button down on it and past the drag
// threshold, through XTest), shakes it with relative XTest motions and takes the time when the
// last one is sent. The end of the slide is the first time the window, read back on each of its
// move reports, stands at the place where it then rests. A shake that brings nothing up within
// 2 s is shaken again, up to three times, and counted; a run whose source does not end when the
// button is released had no drag going, and is counted and run again. Needs a display with a
// compositor: scripts/bench runs it under tests/with-display --compositor.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "processes.hpp"
#include "tovik_driver.hpp"
#include "x_probe.hpp"

namespace tovik::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBench = "gesture_latency_bench";
constexpr int kRuns = 20;
constexpr int kWarmUps = 2;
constexpr int kShakes = 3;
// The slide has ended once the window has not moved for this long.
constexpr auto kAtRest = 400ms;

struct Place {
  Clock::time_point at;
  Point where;
};

// The moves of the drop window from its map until it has rested for kAtRest.
std::vector<Place> Slide(XProbe& probe, unsigned long drop, Clock::time_point mapped) {
  std::vector<Place> places = {{mapped, probe.Position(drop)}};
  auto last = Clock::now();
  while (Clock::now() - last < kAtRest) {
    auto e = probe.Next(last + kAtRest);
    if (!e || e->window != drop || e->kind != WindowEvent::Kind::kMoved) continue;
    places.push_back({e->at, probe.Position(drop)});
    last = e->at;
  }
  return places;
}

// The first time the window stood where it came to rest.
Clock::time_point Settled(const std::vector<Place>& places) {
  const Point rest = places.back().where;
  size_t i = places.size() - 1;
  while (i > 0 && places[i - 1].where == rest) --i;
  return places[i].at;
}

int Run() {
  XProbe probe{std::string(kBench)};
  TempFolder folder("tovik-gesture-bench");
  TovikDriver tovik(kBench, probe, folder.Path());
  const std::string file = folder.Path() + "/dragged.txt";
  std::ofstream(file) << "dragged text\n";

  std::vector<double> mapped, settled, loads;
  int missed = 0, undragged = 0, done = 0, unanswered = 0;
  auto last_shake = Clock::now();
  while (mapped.size() < static_cast<size_t>(kRuns)) {
    if (missed + undragged > kRuns) {
      Die(kBench, "too many shakes went unanswered or drags did not begin:\n" + tovik.Errors());
    }
    unanswered += tovik.Hide().unanswered;

    // One drag per source: it ends with the drag.
    Program source(kBench, {TOVIK_DRAG_SOURCE, "100", "100", file}, folder.Path() + "/source.err");
    if (source.ReadLine(Clock::now() + 20s) != "ready") {
      Die(kBench, "no drag source:\n" + source.Errors());
    }
    probe.MoveTo(140, 140);
    probe.Button(true);
    // Past GTK's drag threshold the drag begins.
    probe.MoveBy(10, 0);
    std::this_thread::sleep_for(100ms);
    probe.MoveBy(10, 0);
    std::this_thread::sleep_for(50ms);
    // Clear of the cool-down after the last shake.
    std::this_thread::sleep_until(last_shake + 600ms);

    std::optional<Clock::time_point> shown;
    Clock::time_point last{};
    for (int shake = 0; shake < kShakes && !shown; ++shake) {
      probe.Drain();
      for (int dx : {1, 40, -40, 40, -40}) {
        std::this_thread::sleep_for(20ms);
        probe.MoveBy(dx, 0);
        last = Clock::now();
      }
      last_shake = last;
      shown = tovik.WaitFor(WindowEvent::Kind::kMapped, 2s);
      if (!shown) ++missed;
    }
    std::optional<Clock::time_point> end;
    if (shown) end = Settled(Slide(probe, tovik.Drop(), *shown));
    // Dropped back on the source, which takes nothing: the drag ends and so does the source. A
    // source still there had no drag going, and its run does not count.
    probe.Button(false);
    probe.Sync();
    if (!source.EndsWithin(5s)) {
      ++undragged;
      source.Stop();
      continue;
    }
    if (shown && done++ >= kWarmUps) {
      mapped.push_back(Millis(*shown - last));
      settled.push_back(Millis(*end - last));
      loads.push_back(Load());
    }
  }

  std::printf(
      "shake while dragging to drop window shown: from the shake's last XTest motion sent to "
      "MapNotify and to the end of the slide (the window read back at its resting place), %d "
      "runs after %d warm-ups, load %.1f to %.1f:\n",
      kRuns, kWarmUps, std::ranges::min(loads), std::ranges::max(loads));
  std::printf("  map p50 %6.1f ms, p95 %6.1f ms; slide end p50 %6.1f ms, p95 %6.1f ms\n",
              Percentile(mapped, 0.5), Percentile(mapped, 0.95), Percentile(settled, 0.5),
              Percentile(settled, 0.95));
  std::printf(
      "  %d shakes shaken again (nothing shown within 2 s), %d runs without a drag (the source "
      "did not end with the release), %d hotkey presses not acted on while hiding\n",
      missed, undragged, unanswered);
  return 0;
}

}  // namespace
}  // namespace tovik::bench

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: gesture_latency_bench (needs an X display with a compositor)\n");
    return 2;
  }
  return tovik::bench::Main(tovik::bench::Run);
}
