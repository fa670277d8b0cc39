/*
 * Plays a window system in memory: one thread drains the posted UI work, and each simulated act
 * goes back to the shared shell code through the same Note and Dispatch calls that a backend
 * makes. Controls that act on a window go through WithWindow, which runs them on the UI thread and
 * waits, so a test sees their effect on the mirror when they return. Settings and records that
 * tests touch from their own thread are under mu_. The wake and stop flags are under thread_mu_,
 * which is never held while UI work runs.
 */
#include "shell/testing/fake_app.hpp"

#include "ipc/events.hpp"

namespace tovik::shell::fake {

// The backend half of a window. An Impl method reports its outcome at once through a Note method,
// or does nothing where the base class has already put the result in the mirror, as with showing
// and bounds.
class Window : public shell::Window {
 public:
  Window(App& app, WindowOptions options, Rect bounds)
      : shell::Window(app, std::move(options), bounds), fake_(app) {}

  std::vector<std::string> Scripts() const {
    // Tests read the list from their own thread while the UI thread appends to it, so they get a
    // copy made under the lock.
    std::lock_guard lock(scripts_mu_);
    return scripts_;
  }

  // The page's document now exists.
  void Load() {
    // Has no effect on a first load. When a document already exists it emits Reloaded and makes
    // scripts queue until NoteDocumentReady below.
    NoteDocumentLoading();
    NoteDocumentReady();
  }
  void Move(Point to) {
    Rect b = Bounds();
    NoteBounds(Rect{to.x, to.y, b.width, b.height});
  }
  void Resize(Size to) {
    Rect b = Bounds();
    // A user's resize keeps to the window's limits too: with a minimum of 400 x 300, a request for
    // 100 x 500 gives 400 x 500.
    Size size = Clamp(to);
    NoteBounds(Rect{b.x, b.y, size.width, size.height});
  }
  void SetFocused(bool focused) { NoteFocused(focused); }
  void SetHandle(uint64_t handle) { NoteNativeHandle(handle); }
  bool SystemClose() { return RequestClose(); }
  void DropFiles(std::vector<std::string> paths, Point point,
                 std::optional<std::map<std::string, std::string>> target) {
    // The paths must come first, because NoteDropNotice ignores a notice that finds no paths
    // stored.
    NoteDropUris(std::move(paths));
    NoteDropNotice(point, std::move(target));
  }

 protected:
  void ShowImpl() override {}
  // Hide has already marked the window invisible, so this loss of focus leaves it the focus
  // holder.
  void HideImpl() override { NoteFocused(false); }
  void FocusImpl() override {
    NoteMinimised(false);
    fake_.FocusOnly(this);
  }
  void MinimiseImpl() override {
    // The window still counts as visible here, so unlike hiding, the loss of focus below also
    // reaches NoteFocusHolder.
    NoteMinimised(true);
    NoteFocused(false);
  }
  void RestoreImpl() override { NoteMinimised(false); }
  void ToggleMaximiseImpl() override { NoteMaximised(!Maximised()); }
  // ChangeBounds notes the new bounds itself after this call, so there is nothing to report.
  void SetBoundsImpl(Rect) override {}
  void SetSizeLimitsImpl(Size, Size) override {}
  void RunScriptImpl(const std::string& script) override {
    std::lock_guard lock(scripts_mu_);
    scripts_.push_back(script);
  }
  void DestroyImpl() override {}

 private:
  App& fake_;
  mutable std::mutex scripts_mu_;
  std::vector<std::string> scripts_;
};

Screen DefaultScreen() {
  return Screen{"fake-0", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1, true};
}

Result<std::unique_ptr<App>> App::New(AppOptions options, std::vector<Screen> screens) {
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<App>(new App(std::move(options), std::move(screens)));
}

App::App(AppOptions options, std::vector<Screen> screens) : shell::App(std::move(options)) {
  SetScreens(std::move(screens));
  // Started in the body, when the mutex, condition variable and flags that the loop uses have been
  // constructed. The thread's id is known only after this.
  ui_thread_ = std::thread([this] { UILoop(); });
  SetUIThread(ui_thread_.get_id());
}

App::~App() {
  // Runs while the UI thread is still there to drain work; the thread is told to stop only
  // afterwards.
  Shutdown();
  {
    std::lock_guard lock(thread_mu_);
    stop_thread_ = true;
  }
  thread_cv_.notify_all();
  // The loop uses members of this class, so it must have ended before they are destroyed.
  ui_thread_.join();
}

void App::UILoop() {
  std::unique_lock lock(thread_mu_);
  for (;;) {
    thread_cv_.wait(lock, [&] { return wake_ || stop_thread_; });
    // Stops only with no wake pending: when both flags are set, the queue is drained once more
    // first.
    if (!wake_) return;
    // Cleared before draining, so work posted during the drain sets it again and gets another
    // pass.
    wake_ = false;
    // Work run by DrainUI may call WakeUI, which takes this same mutex and would deadlock if it
    // were still held.
    lock.unlock();
    DrainUI();
    lock.lock();
  }
}

void App::WakeUI() {
  {
    std::lock_guard lock(thread_mu_);
    wake_ = true;
  }
  // The UI thread and a caller of RunLoop wait on the same condition variable, so waking just one
  // could wake the wrong one.
  thread_cv_.notify_all();
}

Result<void> App::RunLoop() {
  std::unique_lock lock(thread_mu_);
  // Only blocks the caller, as UI work runs on ui_thread_. The flag is not reset, so a StopLoop
  // that came earlier makes this return at once.
  thread_cv_.wait(lock, [&] { return loop_stopped_; });
  return {};
}

void App::StopLoop() {
  {
    std::lock_guard lock(thread_mu_);
    loop_stopped_ = true;
  }
  thread_cv_.notify_all();
}

Result<std::shared_ptr<shell::Window>> App::MakeWindow(const WindowOptions& options, Rect bounds) {
  auto window = std::make_shared<Window>(*this, options, bounds);
  bool hold;
  uint64_t handle;
  {
    std::lock_guard lock(mu_);
    // Read once, when the window is made: releasing the hold later does not load this page, which
    // then needs LoadPage.
    hold = hold_pages_;
    handle = ++last_handle_;
  }
  window->SetHandle(handle);
  // The page loads after the window is made, as a real one does.
  if (!hold) {
    // The weak pointer keeps a queued load from prolonging the window's life, and a window closed
    // in the meantime is not loaded.
    PostUI([weak = std::weak_ptr<Window>(window)] {
      if (auto w = weak.lock(); w && !w->Closed()) w->Load();
    });
  }
  return window;
}

void App::WithWindow(std::string_view name, const std::function<void(Window&)>& fn) {
  // The cast holds because MakeWindow makes no other kind of window. An unknown name gives null.
  auto window = std::static_pointer_cast<Window>(FindWindow(name));
  if (!window) return;
  (void)RunOnUI([&] {
    // Checked again on the UI thread, since the window can close between the lookup and this
    // point.
    if (!window->Closed()) fn(*window);
  });
}

void App::FocusOnly(Window* window) {
  // The others lose the focus first, so Deactivated is emitted before Activated. Windows that were
  // not focused emit nothing, because NoteFocused ignores a repeated state.
  for (const auto& other : Windows()) {
    if (other.get() != window) static_cast<Window&>(*other).SetFocused(false);
  }
  if (window != nullptr) window->SetFocused(true);
}

// Pages.

void App::HoldPageLoads(bool hold) {
  std::lock_guard lock(mu_);
  hold_pages_ = hold;
}

void App::LoadPage(std::string_view window) {
  WithWindow(window, [](Window& w) { w.Load(); });
}

std::vector<std::string> App::Scripts(std::string_view window) const {
  auto w = std::static_pointer_cast<Window>(FindWindow(window));
  return w ? w->Scripts() : std::vector<std::string>{};
}

std::vector<json::Value> App::Events(std::string_view window) const {
  // The event script wraps the message's JSON; find it behind the script's fixed head.
  std::string probe = ipc::Script("", {});
  // Taken from what ipc::Script really produces, so the head follows changes to the wrapper's
  // text.
  std::string head = probe.substr(0, probe.find("{\"c\""));
  std::vector<json::Value> out;
  for (const std::string& script : Scripts(window)) {
    if (!script.starts_with(head) || !script.ends_with(");")) continue;
    // Cuts off the head and the closing two characters: a head of 10 in a script of 40 leaves 28
    // characters of JSON. Text that does not parse is left out.
    auto message =
        json::Parse(std::string_view(script).substr(head.size(), script.size() - head.size() - 2));
    if (message) out.push_back(std::move(*message));
  }
  return out;
}

Result<json::Value> App::CallFromPage(std::string_view window, std::string_view full_name,
                                      json::Value args) {
  if (!FindWindow(window)) return Fail(Errorf("fake: no window {}", Quote(window)));
  auto answer = AskOnUI<Result<ipc::Reply>>([&](std::function<void(Result<ipc::Reply>)> done) {
    DispatchCall(std::string(window), full_name, std::move(args), std::move(done));
  });
  // There are two layers of failure: the outer is that of asking on the UI thread, the inner that
  // of the call itself.
  if (!answer) return Fail(answer.error());
  if (!*answer) return Fail(answer->error());
  // Text a handler encoded is read back as the page reads it.
  return (*answer)->Decode();
}

void App::CallFromPageLater(std::string_view window, std::string_view full_name, json::Value args,
                            std::function<void(Result<json::Value>)> done) {
  (void)RunOnUI([&] {
    DispatchCall(std::string(window), full_name, std::move(args),
                 [done = std::move(done)](Result<ipc::Reply> result) {
                   // The callback is optional; without one the answer is dropped.
                   if (!done) return;
                   if (!result) return done(Fail(result.error()));
                   done(result->Decode());
                 });
  });
}

Result<http::Response> App::Request(std::string_view window, http::Request request) {
  if (!FindWindow(window)) return Fail(Errorf("fake: no window {}", Quote(window)));
  return AskOnUI<http::Response>([&](std::function<void(http::Response)> done) {
    DispatchRequest(std::string(window), std::move(request), std::move(done));
  });
}

// The user and the window system.

void App::UserMove(std::string_view window, Point to) {
  WithWindow(window, [&](Window& w) { w.Move(to); });
}

void App::UserResize(std::string_view window, Size to) {
  WithWindow(window, [&](Window& w) { w.Resize(to); });
}

void App::Activate(std::string_view window) {
  WithWindow(window, [&](Window& w) { FocusOnly(&w); });
}

void App::ActivateOther() {
  (void)RunOnUI([&] { FocusOnly(nullptr); });
}

void App::PressEscape(std::string_view window) {
  WithWindow(window, [&](Window& w) {
    // Posted rather than called, since on_escape is promised to run on the event thread.
    if (w.Options().on_escape) PostEvent(w.Options().on_escape);
  });
}

bool App::UserClose(std::string_view window) {
  // Stays false for an unknown or already closed window too, because WithWindow then skips the
  // function.
  bool closed = false;
  WithWindow(window, [&](Window& w) { closed = w.SystemClose(); });
  return closed;
}

void App::Drop(std::string_view window, std::vector<std::string> paths, Point point,
               std::optional<std::map<std::string, std::string>> target) {
  WithWindow(window, [&](Window& w) {
    // A window made without file_drop ignores the drop entirely.
    if (w.Options().file_drop) w.DropFiles(std::move(paths), point, std::move(target));
  });
}

// Dialogs.

void App::AnswerMessages(std::function<int(const MessageDialog&)> answer) {
  std::lock_guard lock(mu_);
  answer_messages_ = std::move(answer);
}

void App::AnswerFileDialogs(std::function<std::string(const FileDialog&)> answer) {
  std::lock_guard lock(mu_);
  answer_files_ = std::move(answer);
}

std::vector<MessageDialog> App::MessagesShown() const {
  std::lock_guard lock(mu_);
  return messages_;
}

std::vector<FileDialog> App::FileDialogsShown() const {
  std::lock_guard lock(mu_);
  return file_dialogs_;
}

void App::ShowMessageImpl(const MessageDialog& dialog, std::function<void(int)> answer) {
  std::function<int(const MessageDialog&)> answerer;
  {
    std::lock_guard lock(mu_);
    messages_.push_back(dialog);
    // Copied under the lock and called after it is released, so the answerer may itself use
    // controls that take mu_, such as MessagesShown.
    answerer = answer_messages_;
  }
  answer(answerer ? answerer(dialog) : dialog.cancel_button);
}

void App::ChooseFileImpl(const FileDialog& dialog, std::function<void(std::string)> answer) {
  std::function<std::string(const FileDialog&)> answerer;
  {
    std::lock_guard lock(mu_);
    file_dialogs_.push_back(dialog);
    answerer = answer_files_;
  }
  answer(answerer ? answerer(dialog) : std::string());
}

// Clipboard.

void App::SetClipboard(std::vector<platform::ClipboardData> forms) {
  std::lock_guard lock(mu_);
  clipboard_ = std::move(forms);
}

std::vector<platform::ClipboardData> App::Clipboard() const {
  std::lock_guard lock(mu_);
  return clipboard_;
}

void App::MuteClipboard(bool mute) {
  std::lock_guard lock(mu_);
  clipboard_mute_ = mute;
}

void App::ReadClipboardImpl(const std::string& target,
                            std::function<void(std::optional<std::string>)> answer) {
  std::optional<std::string> data;
  {
    std::lock_guard lock(mu_);
    // The answer is never called, which leaves ReadClipboard to end by its time limit.
    if (clipboard_mute_) return;
    for (const auto& form : clipboard_) {
      // The search goes on after a match, so of two forms with the same target the later one is
      // given. With no match the data stays empty.
      if (form.target == target) data = form.data;
    }
  }
  answer(std::move(data));
}

Result<void> App::WriteClipboardImpl(std::vector<platform::ClipboardData> forms) {
  // SetClipboard takes mu_ itself, so the lock must not be held here. The new forms replace all
  // the old ones.
  SetClipboard(std::move(forms));
  return {};
}

// Drags.

std::vector<App::Drag> App::Drags() const {
  std::lock_guard lock(mu_);
  return drags_;
}

void App::AnswerDrags(std::function<platform::DragResult(const Drag&)> answer) {
  std::lock_guard lock(mu_);
  answer_drags_ = std::move(answer);
}

void App::HoldDrags(bool hold) {
  std::lock_guard lock(mu_);
  hold_drags_ = hold;
}

bool App::FinishDrag(platform::DragResult result) {
  bool finished = false;
  (void)RunOnUI([&] {
    if (!running_drag_) return;
    // Taken out and cleared before the call, so a drag that begins during the answer is not wiped
    // afterwards.
    auto answer = std::move(running_drag_);
    running_drag_ = nullptr;
    answer(result);
    finished = true;
  });
  return finished;
}

void App::DragFilesImpl(shell::Window& window, const std::vector<std::string>& paths,
                        const std::optional<platform::DragIcon>& icon, bool offer_move,
                        std::function<void()> started,
                        std::function<void(Result<platform::DragResult>)> answer) {
  Drag drag{window.Name(), paths, icon, offer_move};
  std::function<platform::DragResult(const Drag&)> answerer;
  bool hold;
  {
    std::lock_guard lock(mu_);
    // Recorded before `started` runs, so a callback that looks at Drags finds this one.
    drags_.push_back(drag);
    answerer = answer_drags_;
    hold = hold_drags_;
  }
  if (started) started();
  if (hold) {
    // Keeping the answer leaves the caller of DragFiles waiting, and further drags refused, until
    // FinishDrag.
    running_drag_ = std::move(answer);
    return;
  }
  answer(answerer ? answerer(drag) : platform::DragResult{});
}

// Tray.

Result<void> App::SetTrayImpl(const TrayOptions& tray) {
  std::lock_guard lock(mu_);
  tray_ = tray;
  return {};
}

std::optional<TrayOptions> App::Tray() const {
  std::lock_guard lock(mu_);
  return tray_;
}

void App::ClickTray() {
  std::lock_guard lock(mu_);
  // The handler runs on the event thread, not under this lock, so it may use controls that need
  // mu_.
  if (tray_ && tray_->on_click) PostEvent(tray_->on_click);
}

bool App::ChooseTrayItem(std::string_view label) {
  std::lock_guard lock(mu_);
  if (!tray_) return false;
  for (const TrayItem& item : tray_->menu) {
    if (item.label != label) continue;
    if (item.action) PostEvent(item.action);
    // True means the item was found, even when it has no action to run. Only the first item with
    // the label is considered.
    return true;
  }
  return false;
}

}  // namespace tovik::shell::fake
