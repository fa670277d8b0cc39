/*
 * Runs the application around its windows: it passes work between threads, answers the pages'
 * calls and requests, and ends everything in order. Window work runs on the UI thread, through
 * RunOnUI, which waits for it, or PostUI, which does not. Page calls and requests run on the
 * worker pool and post their answers back to the UI thread, while window events run one after
 * another on a thread of their own. Quitting closes the UI queue first, so that nobody waits for a
 * loop that has ended. Shutdown then cuts late work off from the App before it stops the pool and
 * the event thread.
 */
#include "shell/app.hpp"

#include <algorithm>

#include "base/guard.hpp"
#include "ipc/bridge.hpp"
#include "shell/runtime.hpp"
#include "shell/screens.hpp"

namespace tovik::shell {

// Shared by a RunOnUI caller and its queued task. DrainUI sets done after the task has run;
// BeginQuitting sets failed as well for a task it drops. Both flags are guarded by mu.
struct UIWait {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool failed = false;
};

namespace {

http::Response NotFound(const http::Request&) { return http::Response::Text(404, "not found"); }

http::Response JSONError(int status, std::string_view text) {
  http::Response r;
  r.status = status;
  r.headers.Set("Content-Type", "application/json");
  // Built as a JSON value so that quotes and line breaks in the text come out escaped.
  json::Value body = json::Value::object();
  body["error"] = text;
  r.body = json::Dump(body);
  return r;
}

// The run-time served to pages that load it by path.
http::Response RuntimeResponse() {
  http::Response r;
  r.headers.Set("Content-Type", "text/javascript; charset=utf-8");
  r.headers.Set("Cache-Control", "no-cache");
  r.body = std::string(RuntimeScript());
  return r;
}

// "a.b.Service.Method" -> ("a.b.Service", "Method").
std::pair<std::string_view, std::string_view> SplitMethod(std::string_view full_name) {
  // Service names contain dots themselves, so the last one separates the method. Without a dot the
  // whole text is the service and the method is empty.
  auto dot = full_name.rfind('.');
  if (dot == std::string_view::npos) return {full_name, ""};
  return {full_name.substr(0, dot), full_name.substr(dot + 1)};
}

// The page sends the channel and an array of the call's arguments.
Result<std::pair<std::string, std::vector<std::string>>> BridgeArgs(const json::Value& args) {
  if (!args.is_array() || args.empty() || !args[0].is_string()) {
    return Fail(Error("shell: a bridge call needs a channel name"));
  }
  std::vector<std::string> list;
  // A missing or null second element means no arguments. Each argument is turned back into JSON
  // text, so ["open", [1, "a"]] gives the channel open and the texts 1 and "a", the latter with
  // its quotes.
  if (args.size() > 1 && !args[1].is_null()) {
    if (!args[1].is_array()) return Fail(Error("shell: bridge arguments must be an array"));
    for (const json::Value& arg : args[1]) list.push_back(json::Dump(arg));
  }
  return std::pair{args[0].get<std::string>(), std::move(list)};
}

}  // namespace

std::string_view BridgeName() { return TOVIK_BRIDGE_NAME; }

// The methods keep a reference to the bridge, and DispatchCall copies them into its tasks, so the
// bridge must outlive the service and the calls still running.
Service BridgeService(const ipc::Bridge& bridge) {
  Service service{std::string(BridgeName()), {}};
  service.methods["Invoke"] = [&bridge](const Context& ctx,
                                        const json::Value& args) -> Result<ipc::Reply> {
    auto call = BridgeArgs(args);
    if (!call) return Fail(call.error());
    return bridge.Invoke(ctx, std::move(call->first), std::move(call->second));
  };
  service.methods["Send"] = [&bridge](const Context& ctx,
                                      const json::Value& args) -> Result<ipc::Reply> {
    auto call = BridgeArgs(args);
    if (!call) return Fail(call.error());
    bridge.Send(ctx, std::move(call->first), std::move(call->second));
    return json::Value(nullptr);
  };
  // Puts a window's Send calls on its strand, so they run one at a time in the order they came.
  // Invoke calls go straight to the pool and may overlap.
  service.serial.insert("Send");
  return service;
}

// The request deadline's timer and the page calls and requests reach the application only
// through this, which Shutdown clears: they may outlive it.
struct App::Liveness {
  std::mutex mu;
  // Null once Shutdown has cleared it. Users keep mu locked for as long as they use the App, so
  // Shutdown cannot get past clearing it in the meantime.
  App* app = nullptr;
};

App::App(AppOptions options)
    : options_(std::move(options)),
      liveness_(std::make_shared<Liveness>()),
      workers_(std::make_unique<WorkerPool>(std::chrono::seconds(30), options_.max_workers)) {
  liveness_->app = this;
  http::Handler chain = options_.pages ? options_.pages : http::Handler(NotFound);
  // Wrapped from last to first, so the first middleware listed is the outermost: A and B give
  // A(B(pages)), and A sees a request first.
  for (auto it = options_.middleware.rbegin(); it != options_.middleware.rend(); ++it) {
    chain = (*it)(std::move(chain));
  }
  // Shared with the request tasks, so a request that outlasts the App still has a chain to run.
  chain_ = std::make_shared<const http::Handler>(std::move(chain));
  // Keeps pointers into the options' list, which must therefore not change from here on. Of two
  // services with the same name, the later one wins.
  for (const Service& service : options_.services) services_[service.name] = &service;
  events_thread_ = std::thread([this] { EventLoop(); });
}

App::~App() { Shutdown(); }

bool App::Shutdown() {
  // Only the first call does the work. A later one just reports whether tasks were known to be
  // left running.
  if (shut_down_.exchange(true)) return !left_running_;
  // Comes before the pool is stopped: a worker blocked in RunOnUI is released with ErrQuitting and
  // need not use up the quit wait.
  BeginQuitting();
  root_.Cancel();
  {
    std::lock_guard lock(liveness_->mu);
    // From here on late results are dropped. Taking the lock also waits for a task that is just
    // handing over its answer.
    liveness_->app = nullptr;
  }
  for (const std::string& name : workers_->Stop(options_.quit_wait)) {
    left_running_ = true;
    options_.log.Warn("quit left a page request running", {Attr("request", name)});
  }
  {
    // Refuses new events. EventLoop still runs those already queued, and the join below waits for
    // that.
    std::lock_guard lock(events_mu_);
    events_stop_ = true;
  }
  events_cv_.notify_all();
  if (events_thread_.joinable()) events_thread_.join();
  return !left_running_;
}

// Windows.

Result<std::shared_ptr<Window>> App::NewWindow(WindowOptions options) {
  // Works in three steps: reserve the name, make the window on the UI thread, then put it into the
  // reserved entry and tell the listeners. If the second step fails, the name is released.
  if (options.name.empty()) return Fail(Error("shell: a window needs a name"));
  {
    std::lock_guard lock(windows_mu_);
    for (const Entry& entry : windows_) {
      if (entry.name == options.name) {
        return Fail(Errorf("{}: {}", ErrWindowExists, Quote(options.name)));
      }
    }
    // Holds the name while the window is made without the lock.
    windows_.push_back(Entry{options.name, nullptr});
  }
  // Removes only an entry that has no window yet, so a finished window is never dropped from the
  // list here.
  auto forget_name = [&] {
    std::lock_guard lock(windows_mu_);
    std::erase_if(windows_, [&](const Entry& e) { return e.name == options.name && !e.window; });
  };

  Size size{options.width, options.height};
  // A limit of 0 means none. The maximum is applied last and wins a conflict: width 200 with
  // minimum 300 and maximum 250 becomes 300, then 250.
  if (options.min_size.width > 0) size.width = std::max(size.width, options.min_size.width);
  if (options.min_size.height > 0) size.height = std::max(size.height, options.min_size.height);
  if (options.max_size.width > 0) size.width = std::min(size.width, options.max_size.width);
  if (options.max_size.height > 0) size.height = std::min(size.height, options.max_size.height);
  Rect bounds{0, 0, std::max(size.width, 1), std::max(size.height, 1)};
  std::optional<Screen> screen = options.screen ? options.screen : PrimaryScreen();
  if (screen) {
    const Rect& area = screen->work_area;
    bounds.x = area.x;
    bounds.y = area.y;
    // With a work area 1920 wide starting at 0, a window 800 wide is placed at (1920 - 800) / 2 =
    // 560. A window wider than the area starts left of it.
    if (options.centered) {
      bounds.x += (area.width - bounds.width) / 2;
      bounds.y += (area.height - bounds.height) / 2;
    }
  }

  // Holds an error until the task replaces it. The task may refer to local variables because
  // RunOnUI returns only after it has run or been dropped.
  Result<std::shared_ptr<Window>> made = Fail(ErrQuitting);
  auto ran = RunOnUI([&] {
    made = MakeWindow(options, bounds);
    if (made && !options.hidden) (*made)->Show();
  });
  if (!ran || !made) {
    forget_name();
    return Fail(!ran ? ran.error() : made.error());
  }
  std::vector<std::function<void(const std::shared_ptr<Window>&)>> callbacks;
  {
    std::lock_guard lock(windows_mu_);
    for (Entry& entry : windows_) {
      if (entry.name == options.name && !entry.window) entry.window = *made;
    }
    // Copied so that the callbacks run without the lock; they may call FindWindow or Windows,
    // which take it.
    callbacks = created_callbacks_;
  }
  for (const auto& callback : callbacks) callback(*made);
  return made;
}

std::shared_ptr<Window> App::FindWindow(std::string_view name) const {
  std::lock_guard lock(windows_mu_);
  for (const Entry& entry : windows_) {
    // A name that is reserved while its window is being made also gives null, just like an unknown
    // one.
    if (entry.name == name) return entry.window;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> App::Windows() const {
  std::lock_guard lock(windows_mu_);
  std::vector<std::shared_ptr<Window>> out;
  for (const Entry& entry : windows_) {
    if (entry.window) out.push_back(entry.window);
  }
  return out;
}

void App::OnWindowCreated(std::function<void(const std::shared_ptr<Window>&)> callback) {
  std::lock_guard lock(windows_mu_);
  created_callbacks_.push_back(std::move(callback));
}

std::shared_ptr<Window> App::FocusHolder() const {
  std::lock_guard lock(windows_mu_);
  return focus_holder_;
}

void App::NoteFocusHolder(Window& window, bool holds) {
  std::lock_guard lock(windows_mu_);
  if (holds) {
    focus_holder_ = window.shared_from_this();
  } else if (focus_holder_.get() == &window) {
    // Only the present holder can clear the entry. If B gains the focus before A reports its loss,
    // A's late report leaves B in place.
    focus_holder_.reset();
  }
}

void App::Forget(const Window& window) {
  std::lock_guard lock(windows_mu_);
  // Removes the entry by the window's address, which also frees its name for a new window.
  std::erase_if(windows_, [&](const Entry& e) { return e.window.get() == &window; });
}

// Screens.

void App::SetScreens(std::vector<Screen> screens) {
  std::lock_guard lock(windows_mu_);
  screens_ = std::move(screens);
}

std::vector<Screen> App::Screens() const {
  std::lock_guard lock(windows_mu_);
  return screens_;
}

std::optional<Screen> App::PrimaryScreen() const {
  std::lock_guard lock(windows_mu_);
  for (const Screen& s : screens_) {
    if (s.primary) return s;
  }
  // With no screen marked as primary the first one stands in; an empty list gives no screen.
  if (!screens_.empty()) return screens_.front();
  return std::nullopt;
}

std::optional<Screen> App::NearestScreen(Rect dip) const {
  return shell::NearestScreen(Screens(), dip);
}

std::optional<Screen> App::NearestScreenToPhysical(Point physical) const {
  return shell::NearestScreenToPhysical(Screens(), physical);
}

Point App::ToPhysical(Point dip) const {
  // The nearest screen to a one-unit square at the point supplies the scale: (100, 50) at scale 2
  // becomes (200, 100). Without a screen the point stays as it is.
  auto screen = NearestScreen(Rect{dip.x, dip.y, 1, 1});
  int scale = screen ? screen->scale : 1;
  return Point{dip.x * scale, dip.y * scale};
}

// The UI thread.

bool App::OnUIThread() const { return std::this_thread::get_id() == ui_thread_; }

Result<void> App::RunOnUI(std::function<void()> fn) {
  // The UI thread runs the function directly. Queued, it would wait for a task that only this
  // thread can run.
  if (OnUIThread()) {
    {
      std::lock_guard lock(ui_mu_);
      if (quitting_) return Fail(ErrQuitting);
    }
    fn();
    return {};
  }
  auto wait = std::make_shared<UIWait>();
  {
    // The check and the push share one lock with BeginQuitting. A task is either refused here or
    // found in the queue and failed there, so no caller is left waiting.
    std::lock_guard lock(ui_mu_);
    if (quitting_) return Fail(ErrQuitting);
    ui_tasks_.push_back(UITask{std::move(fn), wait});
    WakeUI();
  }
  std::unique_lock lock(wait->mu);
  wait->cv.wait(lock, [&] { return wait->done; });
  if (wait->failed) return Fail(ErrQuitting);
  return {};
}

// False means the function was discarded. True means only that it was queued, since BeginQuitting
// may still drop it, without notice.
bool App::PostUI(std::function<void()> fn) {
  std::lock_guard lock(ui_mu_);
  if (quitting_) return false;
  ui_tasks_.push_back(UITask{std::move(fn), nullptr});
  WakeUI();
  return true;
}

void App::DrainUI() {
  for (;;) {
    UITask task;
    {
      std::lock_guard lock(ui_mu_);
      if (ui_tasks_.empty()) return;
      task = std::move(ui_tasks_.front());
      ui_tasks_.pop_front();
    }
    // Runs without the queue's lock because a task may post others. Those are run by this same
    // loop before it returns.
    task.fn();
    if (task.wait) {
      std::lock_guard lock(task.wait->mu);
      task.wait->done = true;
      task.wait->cv.notify_all();
    }
  }
}

void App::BeginQuitting() {
  std::deque<UITask> dropped;
  {
    std::lock_guard lock(ui_mu_);
    if (quitting_) return;
    quitting_ = true;
    // Taken out under the lock but destroyed after it is released, so whatever the tasks own is
    // not torn down while the queue is locked.
    dropped.swap(ui_tasks_);
  }
  for (UITask& task : dropped) {
    if (!task.wait) continue;
    std::lock_guard lock(task.wait->mu);
    task.wait->failed = true;
    task.wait->done = true;
    task.wait->cv.notify_all();
  }
}

bool App::Quitting() {
  std::lock_guard lock(ui_mu_);
  return quitting_;
}

// Life.

Result<void> App::Run() {
  std::vector<std::function<void()>> started;
  {
    std::lock_guard lock(hooks_mu_);
    started = started_;
  }
  // Posted so that the callbacks run on the UI thread once the loop takes up its queue. Callbacks
  // added after the copy above are not called.
  PostUI([started] {
    for (const auto& callback : started) callback();
  });
  auto ran = RunLoop();
  // Also covers a loop that ended without QuitOnUI, so that running page calls still see their
  // context cancelled.
  root_.Cancel();
  return ran;
}

void App::OnStarted(std::function<void()> callback) {
  std::lock_guard lock(hooks_mu_);
  started_.push_back(std::move(callback));
}

void App::SetShutdownHook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mu_);
  // There is one hook: a later call replaces the former.
  shutdown_hook_ = std::move(hook);
}

void App::Quit() {
  // From another thread the call blocks until the quit has been carried out or refused. Its own
  // task is already off the queue, so BeginQuitting does not fail it.
  if (OnUIThread()) {
    QuitOnUI();
    return;
  }
  (void)RunOnUI([this] { QuitOnUI(); });
}

void App::QuitOnUI() {
  if (Quitting()) return;
  // Asked before anything has changed, so a refusal leaves the application running as before.
  if (options_.should_quit && !options_.should_quit()) {
    options_.log.Info("quit refused");
    return;
  }
  // Comes before the hook, so workers waiting in RunOnUI are released should the hook wait for
  // them. The hook itself can no longer use RunOnUI or PostUI, but the windows still exist while
  // it runs.
  BeginQuitting();
  std::function<void()> hook;
  {
    std::lock_guard lock(hooks_mu_);
    hook = shutdown_hook_;
  }
  if (hook) hook();
  root_.Cancel();
  DestroyWindows();
  StopLoop();
}

void App::DestroyWindows() {
  // Walks over a copy of the list, so entries can be removed by Forget while the windows are being
  // destroyed.
  for (const auto& window : Windows()) window->Destroy();
  std::lock_guard lock(windows_mu_);
  focus_holder_.reset();
}

// Events.

void App::PostEvent(std::function<void()> fn) {
  {
    std::lock_guard lock(events_mu_);
    if (events_stop_) return;
    events_.push_back(std::move(fn));
  }
  events_cv_.notify_one();
}

void App::EventLoop() {
  std::unique_lock lock(events_mu_);
  for (;;) {
    events_cv_.wait(lock, [&] { return events_stop_ || !events_.empty(); });
    // An empty queue here means that the stop flag ended the wait. Events still queued at that
    // moment are run first.
    if (events_.empty()) return;
    auto fn = std::move(events_.front());
    events_.pop_front();
    lock.unlock();
    (void)Guarded("window event listener", fn);
    // Frees what the listener holds while the queue is unlocked, and without waiting for the next
    // event to replace it.
    fn = nullptr;
    lock.lock();
  }
}

// Pages.

void App::DispatchCall(const std::string& window, std::string_view full_name, json::Value args,
                       std::function<void(Result<ipc::Reply>)> done) {
  auto [service_name, method_name] = SplitMethod(full_name);
  const Method* method = nullptr;
  bool serial = false;
  if (auto it = services_.find(service_name); it != services_.end()) {
    if (auto m = it->second->methods.find(method_name); m != it->second->methods.end()) {
      method = &m->second;
      serial = it->second->serial.contains(method_name);
    }
  }
  // An unknown name is answered at once on the calling thread. Known methods answer later through
  // PostUI.
  if (method == nullptr) {
    done(Fail(Errorf("{}: {}", ErrUnknownMethod, Quote(full_name))));
    return;
  }
  // Named with the channel when the first argument is one, as the bridge's calls have.
  std::string name(full_name);
  if (args.is_array() && !args.empty() && args[0].is_string()) {
    name += " " + args[0].get<std::string>();
  }
  Context ctx = root_.WithValue(ipc::kCallingWindowKey, ipc::CallingWindow{window});
  // Owns what it runs: a call left running at the end outlives the application.
  auto task = [liveness = liveness_, method = *method, ctx, name, args = std::move(args),
               done = std::move(done)]() mutable {
    Result<ipc::Reply> result = Guarded(name, [&] { return method(ctx, args); });
    // The lock is held until the answer is posted, so the App cannot go away in between. After
    // Shutdown the result is dropped.
    std::lock_guard alive(liveness->mu);
    if (liveness->app == nullptr) return;
    liveness->app->PostUI([done = std::move(done), result = std::move(result)]() mutable {
      done(std::move(result));
    });
  };
  // Serial calls of one window keep their order, while those of different windows can run side by
  // side.
  if (serial) {
    StrandOf(window).Post(std::move(task));
  } else {
    workers_->Submit(std::move(task), std::move(name));
  }
}

// Makes a window's strand at its first serial call and uses it for all later calls under that
// name.
Strand App::StrandOf(const std::string& window) {
  std::lock_guard lock(strands_mu_);
  auto it = strands_.find(window);
  if (it == strands_.end()) {
    // A strand's next call is handed over by the call before it, which may end after the pool.
    it = strands_.emplace(window, Strand(workers_->Submitter("serial calls of " + window))).first;
  }
  return it->second;
}

void App::DispatchRequest(const std::string& window, http::Request request,
                          std::function<void(http::Response)> done) {
  // The run-time script is answered right here, without the middleware, the pool or a deadline.
  if (request.path == kRuntimePath) {
    done(RuntimeResponse());
    return;
  }
  // Shared by the worker and the timer. Whoever takes done out of it gives the answer; the other
  // finds it empty and does nothing.
  struct Pending {
    std::mutex mu;
    std::function<void(http::Response)> done;
    std::unique_ptr<ClockTimer> deadline;
  };
  auto pending = std::make_shared<Pending>();
  pending->done = std::move(done);
  // Whichever comes first, the answer or the deadline, finishes the request on the UI thread;
  // the deadline's timer holds the liveness lock already.
  auto finish = [](App& app, Pending& p, http::Response response) {
    std::function<void(http::Response)> done;
    {
      std::lock_guard lock(p.mu);
      done = std::move(p.done);
      // Cleared explicitly because a moved-from std::function need not be empty, and the second
      // finisher relies on finding it so.
      p.done = nullptr;
    }
    if (!done) return;
    app.PostUI([done = std::move(done), response = std::move(response)] { done(response); });
  };
  // The context carries the same deadline, so a handler that watches it can stop early. The timer
  // below answers the page even if the handler does not.
  request.context = root_.WithValue(ipc::kCallingWindowKey, ipc::CallingWindow{window})
                        .WithTimeout(options_.request_deadline);
  {
    // Should the timer fire on another thread before its handle is stored, finish waits for this
    // lock. The callback holds the record weakly because the record owns the timer.
    std::lock_guard lock(pending->mu);
    pending->deadline = options_.clock->After(
        options_.request_deadline, [liveness = liveness_, weak = std::weak_ptr<Pending>(pending),
                                    finish, path = request.path] {
          std::lock_guard alive(liveness->mu);
          auto p = weak.lock();
          if (!p || liveness->app == nullptr) return;
          liveness->app->options_.log.Warn("page request timed out", {Attr("path", path)});
          finish(*liveness->app, *p, JSONError(504, "shell: the request took too long"));
        });
  }
  // Built before the request is moved into the task below.
  std::string name = request.method + " " + request.path;
  // Owns what it runs: a request left running at the end outlives the application.
  workers_->Submit(
      [liveness = liveness_, chain = chain_, pending, finish, request = std::move(request)] {
        // A failure caught by Guarded becomes a 500 answer with its message, so the page gets a
        // reply either way.
        auto response = Guarded(request.path, [&] { return (*chain)(request); });
        std::lock_guard alive(liveness->mu);
        if (liveness->app == nullptr) return;
        finish(*liveness->app, *pending,
               response ? std::move(*response) : JSONError(500, response.error().Message()));
      },
      std::move(name));
}

// Dialogs and tray.

Result<int> App::ShowMessage(MessageDialog dialog) {
  int count = static_cast<int>(dialog.buttons.size());
  // Both indexes must lie between 0 and count - 1: with two buttons, 0 and 1 are valid.
  if (count == 0 || dialog.default_button < 0 || dialog.default_button >= count ||
      dialog.cancel_button < 0 || dialog.cancel_button >= count) {
    return Fail(Error("shell: a message dialog needs buttons and valid default and cancel ones"));
  }
  return AskOnUI<int>(
      [&](std::function<void(int)> answer) { ShowMessageImpl(dialog, std::move(answer)); });
}

Result<std::string> App::ChooseFile(FileDialog dialog) {
  return AskOnUI<std::string>(
      [&](std::function<void(std::string)> answer) { ChooseFileImpl(dialog, std::move(answer)); });
}

Result<void> App::SetTray(TrayOptions tray) {
  Result<void> set;
  // Two things can fail: the task may never run because the application is quitting, or setting
  // the tray itself may fail. The first is returned first, since the other result means nothing
  // then.
  auto ran = RunOnUI([&] { set = SetTrayImpl(tray); });
  if (!ran) return ran;
  return set;
}

}  // namespace tovik::shell
