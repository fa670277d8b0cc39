/*
 * Turns hotkeys, shakes and full-screen games into showing and hiding the drop window. The
 * recognisers and the game detector call back into the class, which asks the DropControl for the
 * window's state and answers with a show or a hide. runGestures drives both until the context
 * ends: the detector on a thread of its own, the input events in batches on the calling thread.
 * Losing the hook or the watch is logged and leaves the detector running.
 */
#include "app/gestures.hpp"

#include <memory>
#include <thread>

#include "platform/foreground.hpp"

namespace tovik::app {

// The callbacks hold `this`, so the object must stay at one address as long as the recognisers or
// the detector can call it.
gestures::gestures(DropControl& wm, input::QueryFunc query)
    : wm_(wm),
      recognisers_([this] { onHotkey(); }, [this] { onShake(); }),
      games_(
          std::move(query), [this] { onGameEntered(); }, [this] { onGameLeft(); }) {}

void gestures::SetGameDetector(bool on, const std::vector<std::string>& blocklist) {
  games_.Configure(on, blocklist);
}

void gestures::SetHotkey(const std::string& combination, bool on) {
  recognisers_.SetHotkey(combination, on);
}

void gestures::SetShakeSensitivity(domain::ShakeSensitivity sensitivity) {
  recognisers_.SetShakeSensitivity(sensitivity.value);
}

// No drop window counts as a hidden one, so a press still asks for it to be shown; onShake ignores
// that case.
void gestures::onHotkey() {
  auto drop = wm_.Drop();
  if (drop && drop->Visible()) {
    wm_.HideDrop();
  } else {
    wm_.ShowDropAnimated();
  }
}

void gestures::onShake() {
  auto drop = wm_.Drop();
  if (drop && !drop->Visible()) wm_.ShowDropAnimated();
}

// The flag is set only when this call did the hiding. A window already hidden leaves it as it was,
// so an earlier true survives a second entry.
void gestures::onGameEntered() {
  auto drop = wm_.Drop();
  if (drop && drop->Visible()) {
    wm_.HideDrop();
    hiddenByGame_.store(true);
  }
}

void gestures::onGameLeft() {
  // Reads and clears the flag in one step, so one hiding by a game leads to at most one showing.
  if (!hiddenByGame_.exchange(false)) return;
  auto drop = wm_.Drop();
  if (drop && !drop->Visible()) wm_.ShowDropAnimated();
}

input::QueryFunc queryFullscreen() {
  auto query = std::make_shared<platform::FullscreenQuery>();
  return [query] { return (*query)(); };
}

std::unique_ptr<gestures> newGestures(DropControl& wm, input::QueryFunc query) {
  return std::make_unique<gestures>(wm, std::move(query));
}

namespace {

void Feed(input::Gestures& recognisers, const platform::InputEvent& e) {
  switch (e.Kind) {
    case platform::InputKeyDown:
      recognisers.Key(e.VK, true);
      break;
    case platform::InputKeyUp:
      recognisers.Key(e.VK, false);
      break;
    case platform::InputMouseMove:
      recognisers.Move(e.X, e.Y, e.At);
      break;
    case platform::InputButtonDown:
      recognisers.Button(true);
      break;
    case platform::InputButtonUp:
      recognisers.Button(false);
      break;
  }
}

}  // namespace

void runGestures(const Context& ctx, input::Gestures& recognisers, input::GameDetector& games,
                 const Logger& log, const StartInput& start, const StartWatch& watch,
                 std::chrono::steady_clock::duration interval) {
  // Watched before the watch starts, so a loss it tells at once is not undone.
  games.Watched(true);
  auto watching = watch([&games] { games.Changed(); },
                        [&games, &log] {
                          log.Warn("lost the watch of the active window; the game detector polls");
                          games.Watched(false);
                        });
  if (!watching) {
    log.Warn("watching the active window; the game detector polls",
             {Attr("err", watching.error())});
    games.Watched(false);
  }
  // Declared after the watch, so it is joined before the watch is destroyed. Run gets `ctx` and
  // not the jthread's stop token, so the join waits for the context to end.
  std::jthread detector([&] { games.Run(ctx, interval); });

  auto source = start();
  if (!source) {
    log.Error("installing the global input hook; hotkey and shake are off",
              {Attr("err", source.error())});
    ctx.Wait();
    return;
  }
  platform::EventQueue& events = (*source)->Events();
  while (true) {
    // All that came since the last wake, in order: one wake for a burst.
    auto next = events.NextBatch(ctx);
    if (std::holds_alternative<platform::EventQueue::Ended>(next)) break;
    // The hook ended while the context goes on: wait, so that the detector keeps running, then
    // close the source as on the normal way out.
    if (std::holds_alternative<platform::EventQueue::Closed>(next)) {
      log.Warn("global input hook stopped");
      ctx.Wait();
      break;
    }
    for (const auto& e : std::get<std::vector<platform::InputEvent>>(next)) Feed(recognisers, e);
  }
  if (auto closed = (*source)->Close(std::chrono::seconds(2)); !closed) {
    log.Warn("stopping the input hook", {Attr("err", closed.error())});
  }
  if (int64_t dropped = (*source)->Dropped(); dropped > 0) {
    log.Debug("input events dropped", {Attr("count", dropped)});
  }
}

StartWatch foregroundWatch() { return platform::WatchForeground; }

StartInput globalInput() {
  return []() -> Result<std::unique_ptr<platform::InputSource>> {
    auto hook = platform::StartInputHook();
    if (!hook) return Fail(hook.error());
    return std::unique_ptr<platform::InputSource>(std::move(*hook));
  };
}

}  // namespace tovik::app
