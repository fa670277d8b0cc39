/*
 * The half of a window that backends share. Operations hop to the UI thread, update mirror_ and
 * call the backend's Impl methods; what the window system then reports comes back through the Note
 * methods, which correct the mirror and post events. The mirror, listeners and hooks are guarded
 * by mu_, which is released before Impl methods, hooks or Emit run, since those may take it again.
 * The page and drop state has no lock and relies on being used on the UI thread.
 */
#include "shell/window.hpp"

#include <algorithm>

#include "shell/app.hpp"
#include "shell/screens.hpp"

namespace tovik::shell {

Window::Window(App& app, WindowOptions options, Rect bounds)
    : app_(app), options_(std::move(options)) {
  mirror_.bounds = bounds;
  mirror_.min_size = options_.min_size;
  mirror_.max_size = options_.max_size;
}

void Window::OnUI(const std::function<void()>& fn) {
  (void)app_.RunOnUI([&] {
    // Tested on the UI thread, so an operation that arrives after the window closed quietly does
    // nothing.
    if (!Closed()) fn();
  });
}

// Operations.

void Window::Show() {
  OnUI([&] {
    {
      std::lock_guard lock(mu_);
      mirror_.visible = true;
    }
    ShowImpl();
  });
}

void Window::Hide() {
  OnUI([&] {
    {
      std::lock_guard lock(mu_);
      // Must precede HideImpl: a loss of focus reported from there then finds the window hidden,
      // and NoteFocused keeps it as the focus holder.
      mirror_.visible = false;
    }
    HideImpl();
  });
}

void Window::Focus() {
  OnUI([&] {
    if (!Visible()) return;
    // Noted before the window system confirms, so the holder is already right when Focus returns.
    app_.NoteFocusHolder(*this, true);
    FocusImpl();
  });
}

void Window::Close() {
  OnUI([&] { RequestClose(); });
}

void Window::Minimise() {
  OnUI([&] { MinimiseImpl(); });
}

void Window::Restore() {
  OnUI([&] { RestoreImpl(); });
}

void Window::ToggleMaximise() {
  OnUI([&] { ToggleMaximiseImpl(); });
}

void Window::SetBounds(Rect dip) {
  OnUI([&] { ChangeBounds(dip); });
}

void Window::SetSize(int width, int height) {
  OnUI([&] {
    // Read on the UI thread, so the position kept is the one at the time of the change, not of the
    // call.
    Rect b = Bounds();
    ChangeBounds(Rect{b.x, b.y, width, height});
  });
}

void Window::SetPosition(int x, int y) {
  OnUI([&] {
    Rect b = Bounds();
    ChangeBounds(Rect{x, y, b.width, b.height});
  });
}

void Window::SetMinSize(Size size) {
  OnUI([&] {
    Size min, max;
    {
      std::lock_guard lock(mu_);
      mirror_.min_size = size;
      min = mirror_.min_size;
      max = mirror_.max_size;
    }
    SetSizeLimitsImpl(min, max);
    // Applies the new limit to the present size: 800 x 600 with a minimum of 1000 x 500 becomes
    // 1000 x 600. A size that already fits changes nothing.
    ChangeBounds(Bounds());
  });
}

void Window::SetMaxSize(Size size) {
  OnUI([&] {
    Size min, max;
    {
      std::lock_guard lock(mu_);
      mirror_.max_size = size;
      min = mirror_.min_size;
      max = mirror_.max_size;
    }
    SetSizeLimitsImpl(min, max);
    ChangeBounds(Bounds());
  });
}

Size Window::Clamp(Size size) const {
  std::lock_guard lock(mu_);
  const Size& min = mirror_.min_size;
  const Size& max = mirror_.max_size;
  // The maximum is applied before the minimum, so the minimum wins a conflict: width 450 with
  // maximum 400 and minimum 500 goes to 400, then 500. A limit of 0 is skipped.
  if (max.width > 0) size.width = std::min(size.width, max.width);
  if (max.height > 0) size.height = std::min(size.height, max.height);
  if (min.width > 0) size.width = std::max(size.width, min.width);
  if (min.height > 0) size.height = std::max(size.height, min.height);
  // Without a minimum, a zero or negative size still ends as 1.
  size.width = std::max(size.width, 1);
  size.height = std::max(size.height, 1);
  return size;
}

void Window::ChangeBounds(Rect requested) {
  Size size = Clamp(Size{requested.width, requested.height});
  Rect bounds{requested.x, requested.y, size.width, size.height};
  // A request that changes nothing after clamping reaches neither the backend nor the listeners.
  if (bounds == Bounds()) return;
  SetBoundsImpl(bounds);
  // The mirror shows what was asked for at once; the window system's answer follows.
  NoteBounds(bounds);
}

// Reads.

bool Window::Visible() const {
  std::lock_guard lock(mu_);
  return mirror_.visible;
}

bool Window::Focused() const {
  std::lock_guard lock(mu_);
  return mirror_.focused;
}

bool Window::Minimised() const {
  std::lock_guard lock(mu_);
  return mirror_.minimised;
}

bool Window::Maximised() const {
  std::lock_guard lock(mu_);
  return mirror_.maximised;
}

bool Window::Closed() const {
  std::lock_guard lock(mu_);
  return mirror_.closed;
}

Rect Window::Bounds() const {
  std::lock_guard lock(mu_);
  return mirror_.bounds;
}

Rect Window::PhysicalBounds() const {
  std::lock_guard lock(mu_);
  return ToPhysical(mirror_.bounds, mirror_.scale);
}

uint64_t Window::NativeHandle() const {
  std::lock_guard lock(mu_);
  return mirror_.handle;
}

// Listeners.

void Window::On(Event event, std::function<void()> listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(Listener{event, std::move(listener)});
}

// A hook returns true to keep the window open. Hooks run in the order they were added.
void Window::AddClosingHook(std::function<bool()> hook) {
  std::lock_guard lock(mu_);
  closing_hooks_.push_back(std::move(hook));
}

void Window::OnFilesDropped(std::function<void(const FilesDropped&)> listener) {
  std::lock_guard lock(mu_);
  drop_listeners_.push_back(std::move(listener));
}

void Window::Emit(Event event) {
  std::vector<std::function<void()>> fns;
  {
    std::lock_guard lock(mu_);
    for (const Listener& l : listeners_) {
      // Copied so that listeners run without the lock and may call On themselves. One added after
      // this point misses the event.
      if (l.event == event) fns.push_back(l.fn);
    }
  }
  if (fns.empty()) return;
  app_.PostEvent([fns = std::move(fns)] {
    for (const auto& fn : fns) fn();
  });
}

// Scripts.

Result<void> Window::RunScript(std::string script) {
  return app_.RunOnUI([&] {
    // A script for a closed window or a lost page is dropped, yet the call still succeeds; the
    // result tells only whether the UI thread ran this.
    if (Closed() || page_gone_) return;
    if (document_ready_) {
      RunScriptImpl(script);
    } else {
      pending_scripts_.push_back(std::move(script));
    }
  });
}

void Window::NoteDocumentLoading() {
  // Loading before any document has existed is the first load, not a reload.
  if (!document_ready_) return;
  document_ready_ = false;
  Emit(Event::Reloaded);
}

void Window::NoteDocumentReady() {
  document_ready_ = true;
  // Readiness is checked on each turn: if running a script makes the page load anew, the rest wait
  // for the next document.
  while (!pending_scripts_.empty() && document_ready_) {
    std::string script = std::move(pending_scripts_.front());
    pending_scripts_.pop_front();
    RunScriptImpl(script);
  }
}

void Window::NotePageGone() {
  page_gone_ = true;
  pending_scripts_.clear();
}

// What the window system reports.

void Window::NoteBounds(Rect dip) {
  Rect old;
  {
    std::lock_guard lock(mu_);
    old = mirror_.bounds;
    mirror_.bounds = dip;
  }
  // One report can cause both events: from 0, 0, 800 x 600 to 10, 0, 800 x 700 emits Moved, then
  // Resized. Repeating known bounds emits nothing.
  if (old.x != dip.x || old.y != dip.y) Emit(Event::Moved);
  if (old.width != dip.width || old.height != dip.height) Emit(Event::Resized);
}

void Window::NoteFocused(bool focused) {
  bool shown = false;
  {
    std::lock_guard lock(mu_);
    // A repeated report ends here, so each event marks a real change.
    if (mirror_.focused == focused) return;
    mirror_.focused = focused;
    shown = mirror_.visible;
  }
  // A window that hides takes the focus with it to no window: it stays the holder.
  if (focused || shown) app_.NoteFocusHolder(*this, focused);
  Emit(focused ? Event::Activated : Event::Deactivated);
}

void Window::NoteMinimised(bool minimised) {
  std::lock_guard lock(mu_);
  mirror_.minimised = minimised;
}

void Window::NoteMaximised(bool maximised) {
  std::lock_guard lock(mu_);
  mirror_.maximised = maximised;
}

void Window::NoteScale(int scale) {
  std::lock_guard lock(mu_);
  // Keeps the factor used by PhysicalBounds at 1 or more.
  mirror_.scale = std::max(scale, 1);
}

void Window::NoteNativeHandle(uint64_t handle) {
  std::lock_guard lock(mu_);
  mirror_.handle = handle;
}

void Window::NoteDropUris(std::vector<std::string> paths) { drop_paths_ = std::move(paths); }

void Window::NoteDropNotice(Point point, std::optional<std::map<std::string, std::string>> target) {
  // The page saw a drop of files; the files are those the window system handed over for it.
  if (drop_paths_.empty()) return;
  FilesDropped dropped{std::move(drop_paths_), point, std::move(target)};
  // A moved-from vector has no promised content; clearing it makes sure a second notice does not
  // report these files again.
  drop_paths_.clear();
  std::vector<std::function<void(const FilesDropped&)>> fns;
  {
    std::lock_guard lock(mu_);
    fns = drop_listeners_;
  }
  if (fns.empty()) return;
  app_.PostEvent([fns = std::move(fns), dropped = std::move(dropped)] {
    for (const auto& fn : fns) fn(dropped);
  });
}

bool Window::RequestClose() {
  // Forget may release the last other owner during Destroy, and Emit still needs the window after
  // that.
  auto self = shared_from_this();
  if (Closed()) return true;
  std::vector<std::function<bool()>> hooks;
  {
    std::lock_guard lock(mu_);
    hooks = closing_hooks_;
  }
  for (const auto& hook : hooks) {
    // The first hook that objects ends the attempt, and later hooks are not asked.
    if (hook()) return false;
  }
  // Comes before the event, so Closing listeners already find the window closed.
  Destroy();
  Emit(Event::Closing);
  return true;
}

void Window::Destroy() {
  auto self = shared_from_this();
  {
    std::lock_guard lock(mu_);
    // Makes a second call harmless: DestroyImpl and Forget run once.
    if (mirror_.closed) return;
    mirror_.closed = true;
    mirror_.visible = false;
    // Cleared directly rather than through NoteFocused, so closing emits no Deactivated from here.
    mirror_.focused = false;
  }
  pending_scripts_.clear();
  DestroyImpl();
  app_.Forget(*this);
}

}  // namespace tovik::shell
