/*
 * Counts running tasks and timer functions so that Stop can refuse new ones, wake the sleepers and
 * wait for the rest; around that it fills in default window options, sends events and finds open
 * windows. go and after both bracket their function with beginTask and endTask, and sleep ends
 * early through life_.
 */
#include "wm/core.hpp"

namespace tovik::wm {

// opts_ is declared before log_, clock_ and desktop_, so these read the stored options; `opts`
// itself has been moved from by then.
Core::Core(shell::App& app, settings::Store& settings, Options opts)
    : app_(app),
      settings_(settings),
      opts_(std::move(opts)),
      log_(opts_.Log ? *opts_.Log : app.Log()),
      clock_(opts_.clock ? opts_.clock : SystemClock()),
      desktop_(opts_.desktop ? *opts_.desktop : Desktop{}) {}

Core::~Core() { Stop(); }

void Core::SetOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

void Core::Stop() {
  {
    // Set before the wait, so that from here on the count can only fall. A task or timer function
    // calling Stop would wait for itself.
    std::lock_guard lock(tasks_mu_);
    stopped_ = true;
  }
  life_.Cancel();
  std::unique_lock lock(tasks_mu_);
  tasks_cv_.wait(lock, [&] { return tasks_ == 0; });
}

bool Core::beginTask() {
  std::lock_guard lock(tasks_mu_);
  if (stopped_) return false;
  ++tasks_;
  return true;
}

void Core::endTask() {
  std::lock_guard lock(tasks_mu_);
  if (--tasks_ == 0) tasks_cv_.notify_all();
}

void Core::go(std::function<void()> fn) {
  if (!beginTask()) return;
  clock_->Go([this, fn = std::move(fn)] {
    fn();
    endTask();
  });
}

bool Core::sleep(Duration d) { return clock_->Sleep(d, life_); }

std::unique_ptr<ClockTimer> Core::after(Duration d, std::function<void()> fn) {
  return clock_->After(d, [this, owner = owner_, fn = std::move(fn)] {
    auto held = owner.lock();
    // The owner is checked before beginTask, since `this` may be gone once the owner is. A timer
    // counts only from when it fires, so a pending one does not hold Stop up.
    if (!held || !beginTask()) return;
    fn();
    endTask();
  });
}

Result<void> Core::RunOnUI(std::function<void()> fn) const { return app_.RunOnUI(std::move(fn)); }

shell::WindowOptions Core::baseOptions(std::string_view name, shell::Size size) const {
  shell::WindowOptions o;
  o.name = name;
  o.title = "Tovik";
  o.url = "/" + std::string(name) + "_window/";
  o.width = size.width;
  o.height = size.height;
  o.always_on_top = true;
  o.resizable = false;
  o.frameless = true;
  o.transparent = true;
  o.hidden = true;
  o.taskbar = false;
  o.context_menu = false;
  o.dev_tools = opts_.DevTools;
  // The small windows, made at start and kept, paint in software: they are most of the program's
  // memory, and their pages draw too little to need the GPU.
  o.accelerated = false;
  return o;
}

void Core::send(std::string_view window, std::string_view event,
                std::vector<json::Value> args) const {
  if (opts_.Events == nullptr) return;
  if (auto sent = opts_.Events->Send(window, event, args); !sent) {
    log_.Warn("sending window event",
              {{"window", window}, {"channel", event}, {"err", sent.error()}});
  }
}

std::shared_ptr<shell::Window> Core::window(const std::string& name) const {
  auto w = app_.FindWindow(name);
  return w && !w->Closed() ? w : nullptr;
}

}  // namespace tovik::wm
