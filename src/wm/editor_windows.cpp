// The editor and settings windows: ordinary windows made on first use, on the taskbar and not
// kept on top, whose close goes through the application's hooks.
#include <algorithm>

#include "wm/manager.hpp"

namespace tovik::wm {
namespace {

constexpr shell::Size kEditorSize{1100, 760};
constexpr shell::Size kEditorMinSize{720, 520};
constexpr shell::Size kSettingsSize{800, 560};
// The editor's background while its page loads.
constexpr shell::Color kEditorLight{0xF5, 0xF5, 0xF7, 0xFF};
constexpr shell::Color kEditorDark{0x1C, 0x1C, 0x1E, 0xFF};

}  // namespace

// The editor window.

void Manager::SetEditorHooks(std::function<bool()> may_close, std::function<void()> closed) {
  std::lock_guard lock(mu_);
  editorMayClose_ = std::move(may_close);
  editorClosed_ = std::move(closed);
}

std::optional<shell::Screen> Manager::cursorScreen() {
  auto cursor = desktop_.CursorPos();
  if (!cursor) {
    log_.Warn("reading cursor position", {{"err", cursor.error()}});
    return std::nullopt;
  }
  return app_.NearestScreenToPhysical(shell::Point{cursor->x, cursor->y});
}

std::pair<std::shared_ptr<shell::Window>, bool> Manager::ensureEditor() {
  std::lock_guard create(createMu_);
  if (auto w = window("editor")) return {w, false};
  auto screen = cursorScreen();
  shell::WindowOptions o = baseOptions("editor", kEditorSize);
  o.title = "Tovik Editor";
  o.min_size = kEditorMinSize;
  o.resizable = true;
  o.always_on_top = false;
  o.transparent = false;
  o.background = settings_.Get().Theme == "dark" ? kEditorDark : kEditorLight;
  o.taskbar = true;
  o.centered = true;
  if (screen) {
    const shell::Rect& area = screen->work_area;
    o.width = std::min(o.width, area.width);
    o.height = std::min(o.height, area.height);
    // A minimum larger than the work area would push the window off the screen.
    o.min_size = shell::Size{std::min(o.min_size.width, area.width),
                             std::min(o.min_size.height, area.height)};
    o.screen = screen;
  }
  auto made = app_.NewWindow(std::move(o));
  if (!made) {
    log_.Warn("creating window", {{"window", "editor"}, {"err", made.error()}});
    return {nullptr, false};
  }
  std::weak_ptr<Manager> weak = weak_from_this();
  (*made)->AddClosingHook([weak] {
    auto self = weak.lock();
    if (!self) return false;
    std::function<bool()> may_close;
    {
      std::lock_guard lock(self->mu_);
      may_close = self->editorMayClose_;
    }
    return may_close && !may_close();
  });
  (*made)->On(shell::Event::Closing, [weak] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> closed;
    {
      std::lock_guard lock(self->mu_);
      closed = self->editorClosed_;
    }
    if (closed) closed();
  });
  return {*made, true};
}

bool Manager::OpenEditor() {
  auto [w, created] = ensureEditor();
  if (!w) return false;
  if (w->Minimised()) w->Restore();
  w->Show();
  w->Focus();
  return created;
}

bool Manager::EditorOpen() { return exists("editor"); }

void Manager::CloseEditor() {
  if (auto w = window("editor")) w->Close();
}

void Manager::MinimizeEditor() {
  if (auto w = window("editor")) w->Minimise();
}

void Manager::ToggleMaximizeEditor() {
  if (auto w = window("editor")) w->ToggleMaximise();
}

// The settings window.

void Manager::SetSettingsClosedHook(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  settingsClosed_ = std::move(hook);
}

std::shared_ptr<shell::Window> Manager::ensureSettings() {
  std::lock_guard create(createMu_);
  if (auto w = window("settings")) return w;
  shell::WindowOptions o = baseOptions("settings", kSettingsSize);
  o.min_size = o.max_size = kSettingsSize;
  o.always_on_top = false;
  o.taskbar = true;
  o.centered = true;
  auto made = app_.NewWindow(std::move(o));
  if (!made) {
    log_.Warn("creating window", {{"window", "settings"}, {"err", made.error()}});
    return nullptr;
  }
  // The settings window only hides; its closing steps run off the UI thread.
  (*made)->AddClosingHook([weak = weak_from_this(), &app = app_] {
    app.PostEvent([weak] {
      if (auto self = weak.lock()) self->CloseSettings();
    });
    return true;
  });
  return *made;
}

void Manager::OpenSettings() {
  auto w = ensureSettings();
  if (!w) return;
  if (w->Minimised()) w->Restore();
  {
    std::lock_guard lock(mu_);
    settingsOpen_ = true;
  }
  w->Show();
  w->Focus();
}

void Manager::CloseSettings() {
  auto w = window("settings");
  if (!w || !w->Visible()) return;
  {
    // Two closes at once run the closing steps once.
    std::lock_guard lock(mu_);
    if (!settingsOpen_) return;
    settingsOpen_ = false;
  }
  w->Hide();
  send("settings", "settings-closed", {});
  hide("quick_actions");
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    hook = settingsClosed_;
  }
  if (hook) hook();
}

}  // namespace tovik::wm
