#include "wm/manager.hpp"

namespace tovik::wm {

bool MeetsExpanded(shell::Size size) {
  return size.width >= kExpandSize.width && size.height >= kExpandSize.height;
}

std::shared_ptr<Manager> Manager::New(shell::App& app, settings::Store& settings, Options opts) {
  std::shared_ptr<Manager> m(new Manager(app, settings, std::move(opts)));
  std::weak_ptr<Manager> weak = m;
  app.OnWindowCreated([weak](const std::shared_ptr<shell::Window>& window) {
    if (auto self = weak.lock()) self->watchMenu(window);
  });
  return m;
}

Manager::Manager(shell::App& app, settings::Store& settings, Options opts)
    : app_(app),
      settings_(settings),
      opts_(std::move(opts)),
      events_(opts_.Events),
      log_(opts_.Log ? *opts_.Log : app.Log()),
      clock_(opts_.clock ? opts_.clock : SystemClock()),
      desktop_(opts_.desktop ? *opts_.desktop : Desktop{}) {}

Manager::~Manager() {
  life_.Cancel();
  std::unique_lock lock(tasks_mu_);
  tasks_cv_.wait(lock, [&] { return tasks_ == 0; });
}

void Manager::go(std::function<void()> fn) {
  {
    std::lock_guard lock(tasks_mu_);
    ++tasks_;
  }
  clock_->Go([this, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(tasks_mu_);
    if (--tasks_ == 0) tasks_cv_.notify_all();
  });
}

bool Manager::sleep(Duration d) { return clock_->Sleep(d, life_); }

std::unique_ptr<ClockTimer> Manager::after(Duration d, std::function<void()> fn) {
  return clock_->After(d, [weak = weak_from_this(), fn = std::move(fn)] {
    if (auto self = weak.lock()) fn();
  });
}

Result<void> Manager::RunOnUI(std::function<void()> fn) { return app_.RunOnUI(std::move(fn)); }

uint64_t Manager::ClipboardOwner() {
  std::lock_guard lock(mu_);
  return drop_ ? drop_->NativeHandle() : 0;
}

shell::WindowOptions Manager::baseOptions(std::string_view name, shell::Size size) const {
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
  return o;
}

void Manager::send(std::string_view window, std::string_view event, std::vector<json::Value> args) {
  if (!events_) return;
  if (auto sent = events_->Send(window, event, args); !sent) {
    log_.Warn("sending window event",
              {{"window", window}, {"channel", event}, {"err", sent.error()}});
  }
}

}  // namespace tovik::wm
