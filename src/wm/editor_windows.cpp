/*
 * Makes, shows and closes the editor and settings windows, which core_ looks up by name. A closed
 * editor is gone and the next open makes a new one, while the settings window is kept and only
 * hidden and shown again. createMu_ is held from the lookup to the creation, so two openings at
 * once end up with one window. Hooks are copied under mu_ and called after it is released, because
 * a hook that came back into this class would otherwise lock mu_ twice.
 */
#include "wm/editor_windows.hpp"

#include <algorithm>

#include "wm/popups.hpp"

namespace tovik::wm {
namespace {

constexpr shell::Size kEditorSize{1100, 760};
constexpr shell::Size kEditorMinSize{720, 520};
constexpr shell::Size kSettingsSize{800, 560};
// The editor's background while its page loads.
constexpr shell::Color kEditorLight{0xF5, 0xF5, 0xF7, 0xFF};
constexpr shell::Color kEditorDark{0x1C, 0x1C, 0x1E, 0xFF};

}  // namespace

EditorSettingsWindows::EditorSettingsWindows(Core& core, Popups& popups)
    : core_(core), popups_(popups) {}

// The editor window.

void EditorSettingsWindows::SetEditorHooks(std::function<bool()> may_close,
                                           std::function<void()> closed) {
  std::lock_guard lock(mu_);
  editorMayClose_ = std::move(may_close);
  editorClosed_ = std::move(closed);
}

std::optional<shell::Screen> EditorSettingsWindows::cursorScreen() {
  auto cursor = core_.desktop().CursorPos();
  if (!cursor) {
    core_.log().Warn("reading cursor position", {{"err", cursor.error()}});
    return std::nullopt;
  }
  return core_.app().NearestScreenToPhysical(shell::Point{cursor->x, cursor->y});
}

// The flag is true only when this call made the window; a failed creation gives null and false.
// The cursor is read only after the lookup has missed, so an existing window stays on its screen.
std::pair<std::shared_ptr<shell::Window>, bool> EditorSettingsWindows::ensureEditor() {
  std::lock_guard create(createMu_);
  if (auto w = core_.window("editor")) return {w, false};
  auto screen = cursorScreen();
  shell::WindowOptions o = core_.baseOptions("editor", kEditorSize);
  o.title = "Tovik Editor";
  o.min_size = kEditorMinSize;
  o.resizable = true;
  o.always_on_top = false;
  // Never covered by the always-on-top drop window.
  o.above = "drop";
  o.transparent = false;
  // Large images and PDF pages are drawn and scrolled with the GPU.
  o.accelerated = true;
  o.background = core_.settings().Get().Theme == "dark" ? kEditorDark : kEditorLight;
  o.taskbar = true;
  o.centered = true;
  // On a 1280 x 720 work area the width stays 1100, the height drops from 760 to 720 and the
  // minimum stays 720 x 520. Without a screen the default sizes stand.
  if (screen) {
    const shell::Rect& area = screen->work_area;
    o.width = std::min(o.width, area.width);
    o.height = std::min(o.height, area.height);
    // A minimum larger than the work area would push the window off the screen.
    o.min_size = shell::Size{std::min(o.min_size.width, area.width),
                             std::min(o.min_size.height, area.height)};
    o.screen = screen;
  }
  auto made = core_.app().NewWindow(std::move(o));
  if (!made) {
    core_.log().Warn("creating window", {{"window", "editor"}, {"err", made.error()}});
    return {nullptr, false};
  }
  (*made)->AddClosingHook(core_.whileAlive([this] {
    std::function<bool()> may_close;
    {
      std::lock_guard lock(mu_);
      may_close = editorMayClose_;
    }
    // True keeps the window open, which takes a hook that is set and answers false. With no hook
    // the close goes ahead.
    return may_close && !may_close();
  }));
  (*made)->On(shell::Event::Closing, core_.whileAlive([this] {
    popups_.focusAfterClose();
    std::function<void()> closed;
    {
      std::lock_guard lock(mu_);
      closed = editorClosed_;
    }
    if (closed) closed();
  }));
  return {*made, true};
}

// False covers an existing window brought back as well as a failed creation, so it does not tell
// the caller whether the editor is on screen.
bool EditorSettingsWindows::OpenEditor() {
  auto [w, created] = ensureEditor();
  if (!w) return false;
  if (w->Minimised()) w->Restore();
  w->Show();
  w->Focus();
  return created;
}

bool EditorSettingsWindows::EditorOpen() { return core_.window("editor") != nullptr; }

void EditorSettingsWindows::CloseEditor() {
  if (auto w = core_.window("editor")) w->Close();
}

void EditorSettingsWindows::MinimizeEditor() {
  if (auto w = core_.window("editor")) w->Minimise();
}

void EditorSettingsWindows::ToggleMaximizeEditor() {
  if (auto w = core_.window("editor")) w->ToggleMaximise();
}

// The settings window.

void EditorSettingsWindows::SetSettingsClosedHook(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  settingsClosed_ = std::move(hook);
}

std::shared_ptr<shell::Window> EditorSettingsWindows::ensureSettings() {
  std::lock_guard create(createMu_);
  if (auto w = core_.window("settings")) return w;
  shell::WindowOptions o = core_.baseOptions("settings", kSettingsSize);
  // Equal limits pin the window at 800 x 560.
  o.min_size = o.max_size = kSettingsSize;
  o.always_on_top = false;
  o.above = "drop";
  o.taskbar = true;
  o.centered = true;
  auto made = core_.app().NewWindow(std::move(o));
  if (!made) {
    core_.log().Warn("creating window", {{"window", "settings"}, {"err", made.error()}});
    return nullptr;
  }
  // The settings window only hides; its closing steps run off the UI thread.
  (*made)->AddClosingHook([this] {
    core_.app().PostEvent(core_.whileAlive([this] { CloseSettings(); }));
    return true;
  });
  return *made;
}

void EditorSettingsWindows::OpenSettings() {
  auto w = ensureSettings();
  if (!w) return;
  if (w->Minimised()) w->Restore();
  {
    std::lock_guard lock(mu_);
    // Set before Show: a close arriving as soon as the window is visible must find the flag set,
    // or CloseSettings would return without hiding it.
    settingsOpen_ = true;
  }
  w->Show();
  w->Focus();
}

void EditorSettingsWindows::CloseSettings() {
  auto w = core_.window("settings");
  if (!w || !w->Visible()) return;
  {
    // Two closes at once run the closing steps once.
    std::lock_guard lock(mu_);
    if (!settingsOpen_) return;
    settingsOpen_ = false;
  }
  w->Hide();
  core_.send("settings", "settings-closed", {});
  // The quick-action picker belongs to the settings window and would otherwise outlast it on
  // screen.
  popups_.hide("quick_actions");
  popups_.focusAfterClose();
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    hook = settingsClosed_;
  }
  if (hook) hook();
}

}  // namespace tovik::wm
