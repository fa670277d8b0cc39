// What every part of the window manager shares: the shell, the settings, the event sender, the
// logger, the clock and desktop helpers, and the tasks and timers that Stop ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/clock.hpp"
#include "base/context.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "ipc/events.hpp"
#include "settings/store.hpp"
#include "shell/app.hpp"
#include "wm/desktop.hpp"

namespace tovik::wm {

struct Options {
  bool DevTools = false;
  ipc::Emitter* Events = nullptr;  // none: events are dropped
  std::optional<Logger> Log;       // none: the shell's logger
  // For tests; none: the system's clock and desktop helpers.
  std::shared_ptr<Clock> clock;
  std::optional<Desktop> desktop;
};

class Core {
 public:
  // `app` and `settings` must outlive the core.
  Core(shell::App& app, settings::Store& settings, Options opts);
  // Stops as Stop does.
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // What keeps the parts alive while a listener, hook or timer of theirs runs.
  void SetOwner(std::weak_ptr<void> owner);
  // Ends the tasks and timers: returns once none runs and none can start.
  void Stop();

  shell::App& app() const { return app_; }
  settings::Store& settings() const { return settings_; }
  const Logger& log() const { return log_; }
  Clock& clock() const { return *clock_; }
  const Desktop& desktop() const { return desktop_; }

  Result<void> RunOnUI(std::function<void()> fn) const;
  // The options every window starts from, with its name, page and size.
  shell::WindowOptions baseOptions(std::string_view name, shell::Size size) const;
  // One event to one window; a failure is logged.
  void send(std::string_view window, std::string_view event, std::vector<json::Value> args) const;
  // The open window of that name, or null.
  std::shared_ptr<shell::Window> window(const std::string& name) const;

  // Runs `fn` on a task of the clock unless stopped; Stop waits for it.
  void go(std::function<void()> fn);
  // Sleeps on a task; false when the window manager is ending.
  bool sleep(Duration d);
  // A timer whose function runs only until Stop, which waits for it.
  std::unique_ptr<ClockTimer> after(Duration d, std::function<void()> fn);
  // `fn` as a window listener or hook: it runs only while the owner lives, else gives the
  // default of its result.
  template <typename Fn>
  auto whileAlive(Fn fn) const {
    return [owner = owner_, fn = std::move(fn)] {
      auto held = owner.lock();
      if (!held) return std::invoke_result_t<Fn>();
      return fn();
    };
  }

 private:
  // Counts a task or timer function in; false once stopped.
  bool beginTask();
  void endTask();

  shell::App& app_;
  settings::Store& settings_;
  const Options opts_;
  const Logger log_;
  const std::shared_ptr<Clock> clock_;
  const Desktop desktop_;
  std::weak_ptr<void> owner_;

  // Ends with Stop, so sleeping tasks wake and stop.
  const Context life_ = Context::Background().WithCancel();
  std::mutex tasks_mu_;
  std::condition_variable tasks_cv_;
  int tasks_ = 0;
  bool stopped_ = false;
};

}  // namespace tovik::wm
