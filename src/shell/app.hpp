// The desktop application shell: windows with web views made from options, screens, the UI thread,
// objects pages call by name, the pages' request chain, dialogs, tray, single instance, quit.
//
// Threads: the UI thread runs the main loop (Run) and is the only one that touches the window
// system; listeners run on one serial event thread; page calls and page requests run on a
// pool of workers (growing up to a cap, then queueing) and are answered back on the UI thread.
// Calls of a serial method from one window run one at a time in arrival order; all others run
// concurrently. Every call's context derives from the application's root context, which ends at
// quit. The application owns its windows; it must outlive every use of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/context.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "base/strand.hpp"
#include "base/worker_pool.hpp"
#include "ipc/reply.hpp"
#include "platform/clipboard.hpp"
#include "platform/drag_out.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"

namespace tovik::ipc {
class Bridge;
}

namespace tovik::shell {

// One operation of an object pages call by name. `args` is the JSON array of the page's
// arguments; the context names the calling window (ipc::kCallingWindowKey). The answer is a
// value or JSON text, which goes to the page as it stands.
using Method = std::function<Result<ipc::Reply>(const Context& ctx, const json::Value& args)>;

// An object pages reach as `window.__tovikShell.call("<name>.<method>", ...args)`.
struct Service {
  std::string name;
  std::map<std::string, Method, std::less<>> methods;
  // Methods whose calls from one window run one at a time, in the order they arrived.
  std::set<std::string, std::less<>> serial;
};

// The bridge under the bound name the page client is built with: "Invoke" answers {"v": ...}
// and runs concurrently; "Send" answers null, and a window's sends run in order.
Service BridgeService(const ipc::Bridge& bridge);
std::string_view BridgeName();

// Wraps the handler that comes after it in the request chain.
using Middleware = std::function<http::Handler(http::Handler next)>;

struct AppOptions {
  std::string name = "Tovik";
  std::string description;
  std::vector<Service> services;
  Logger log;
  // The pages' request chain: each middleware in order, outermost first, then the pages.
  std::vector<Middleware> middleware;
  http::Handler pages;
  // Asked on the UI thread before every quit; false refuses it. None allows every quit.
  std::function<bool()> should_quit;
  std::string web_view_data_dir;
  std::string icon;  // image bytes for windows, dialogs and the tray
  // A page request still unanswered after this long is answered 504, so a synchronous request
  // never blocks its page for good.
  std::chrono::milliseconds request_deadline = std::chrono::seconds(30);
  // Workers for page calls and requests; past this many, calls wait in arrival order. A call
  // never waits for another queued call, so a full pool cannot deadlock: dialogs and RunOnUI are
  // answered by the UI thread, which never waits for a worker; drop resolutions wait for drops
  // that the event thread records, and only for a bounded time; a window's serial calls hold one
  // worker at a time and wait for nothing.
  size_t max_workers = WorkerPool::kDefaultMaxThreads;
  // Times the request deadline and the clipboard's limit.
  std::shared_ptr<Clock> clock = SystemClock();
  // How long the end of the application waits for page calls and requests still running once
  // their context has ended; those still running then are logged and left to end with the
  // process.
  std::chrono::milliseconds quit_wait = std::chrono::seconds(2);
};

class App {
 public:
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Windows.
  Result<std::shared_ptr<Window>> NewWindow(WindowOptions options);
  // Looks a window up without a UI-thread hop; null when none has that name.
  std::shared_ptr<Window> FindWindow(std::string_view name) const;
  // Every open window, in the order they were made.
  std::vector<std::shared_ptr<Window>> Windows() const;
  // Runs for every window made from now on, on the thread that made it, before NewWindow returns.
  void OnWindowCreated(std::function<void(const std::shared_ptr<Window>&)> callback);
  // The window that has the keyboard focus or was last asked to take it. When it hides or closes
  // with the focus, it stays the holder (window managers then give the focus to no window) until
  // another window takes it; null once the focus went from a shown window to something else:
  // another program or a dialog.
  std::shared_ptr<Window> FocusHolder() const;

  // Screens (kept up to date by the UI thread).
  std::vector<Screen> Screens() const;
  std::optional<Screen> PrimaryScreen() const;
  std::optional<Screen> NearestScreen(Rect dip) const;
  std::optional<Screen> NearestScreenToPhysical(Point physical) const;
  Point ToPhysical(Point dip) const;

  // Runs `fn` on the UI thread: inline when called there, otherwise posted while the caller
  // waits. Fails with ErrQuitting once quitting began (also for calls still waiting then).
  Result<void> RunOnUI(std::function<void()> fn);
  bool OnUIThread() const;

  // Runs the main loop on this thread (the UI thread) until quit; the started callbacks run on
  // it first. Windows still open are destroyed before it returns.
  Result<void> Run();
  // Asks should_quit, then runs the shutdown hook and ends the main loop, all on the UI thread.
  void Quit();
  void SetShutdownHook(std::function<void()> hook);
  // The application's root context: page calls and requests derive theirs from it. It ends when
  // quitting (after the shutdown hook, which may end it first with Cancel) and when Run returns.
  Context Root() const { return root_; }
  // Runs on the UI thread when the main loop has started.
  void OnStarted(std::function<void()> callback);

  // Dialogs are shown on the UI thread while the caller waits for the answer. ShowMessage gives
  // the index of the chosen button (cancel_button for Escape or closing); ChooseFile gives the
  // chosen path, "" when cancelled. Both stay above always-on-top windows.
  Result<int> ShowMessage(MessageDialog dialog);
  Result<std::string> ChooseFile(FileDialog dialog);

  // Shows the tray icon with its menu, or replaces the one shown.
  Result<void> SetTray(TrayOptions tray);

  // Native drag and clipboard: started on the UI thread, answered later while the caller waits
  // (so neither may be asked for on the UI thread itself), the UI thread going on meanwhile.
  // Drags the files out of the window while the pointer's button is held, as a copy and, with
  // `offer_move`, as a move, and answers when the drag ends: dropped only when the target
  // accepted an offered effect, with whether it asked for the files to be deleted. With the
  // button already up there is no drag and the answer is (false, none); one drag at a time
  // (ErrDragRunning). `started`, when given, runs on the UI thread once the drag holds the
  // pointer, before the answer; never when there is no drag.
  Result<platform::DragResult> DragFiles(std::string_view window, std::vector<std::string> paths,
                                         std::optional<platform::DragIcon> icon, bool offer_move,
                                         std::function<void()> started = {});
  // The owner's bytes for `target`; none when nobody offers it; platform::ErrClipboardBusy when
  // the owner has not answered within `limit`.
  Result<std::optional<std::string>> ReadClipboard(std::string target,
                                                   std::chrono::milliseconds limit);
  // Takes the clipboard with these forms; at quit they are handed to the clipboard manager.
  Result<void> WriteClipboard(std::vector<platform::ClipboardData> forms);

  // Runs `fn` on the event thread after the listeners of every event reported so far.
  void PostEvent(std::function<void()> fn);

  const Logger& Log() const { return options_.log; }
  const AppOptions& Options() const { return options_; }

  // Ends quitting, the event thread and the workers, so nothing calls into the backend
  // afterwards; backends call it first in their destructor. False when page calls or requests
  // were left running past quit_wait: they still use what their methods and the request chain
  // reach, which must then stay until the process ends.
  bool Shutdown();

 protected:
  explicit App(AppOptions options);

  // What a backend does. On the UI thread unless said.
  virtual Result<std::shared_ptr<Window>> MakeWindow(const WindowOptions& options, Rect bounds) = 0;
  // Any thread, with the UI queue's lock held: arrange for DrainUI to run on the UI thread soon.
  virtual void WakeUI() = 0;
  // Runs the loop until StopLoop.
  virtual Result<void> RunLoop() = 0;
  virtual void StopLoop() = 0;
  virtual void ShowMessageImpl(const MessageDialog& dialog, std::function<void(int)> answer) = 0;
  virtual void ChooseFileImpl(const FileDialog& dialog,
                              std::function<void(std::string)> answer) = 0;
  virtual Result<void> SetTrayImpl(const TrayOptions& tray) = 0;
  // The drag and the clipboard; `answer` is called once, on the UI thread (a read's maybe never);
  // a drag's `started` (maybe empty) at most once before it.
  virtual void DragFilesImpl(Window& window, const std::vector<std::string>& paths,
                             const std::optional<platform::DragIcon>& icon, bool offer_move,
                             std::function<void()> started,
                             std::function<void(Result<platform::DragResult>)> answer) = 0;
  virtual void ReadClipboardImpl(const std::string& target,
                                 std::function<void(std::optional<std::string>)> answer) = 0;
  virtual Result<void> WriteClipboardImpl(std::vector<platform::ClipboardData> forms) = 0;

  // For backends.
  void SetUIThread(std::thread::id id) { ui_thread_ = id; }
  // Runs the posted UI tasks; on the UI thread.
  void DrainUI();
  // Posts without waiting; false (and `fn` dropped) once quitting began.
  bool PostUI(std::function<void()> fn);
  // Destroys every open window without asking its hooks; on the UI thread.
  void DestroyWindows();
  void SetScreens(std::vector<Screen> screens);
  bool Quitting();
  // Starts something on the UI thread that answers later (through the function it is given) and
  // waits for the answer. Fails on the UI thread itself, and once quitting began.
  template <typename T>
  Result<T> AskOnUI(const std::function<void(std::function<void(T)>)>& start);

  // A call from the page of `window`: runs the method on a worker, then `done` on the UI thread.
  // `done` may never run when quitting begins meanwhile, so it must own nothing of the backend.
  void DispatchCall(const std::string& window, std::string_view full_name, json::Value args,
                    std::function<void(Result<ipc::Reply>)> done);
  // A request from the page of `window`: the run-time script, else the chain on a worker, then
  // `done` on the UI thread (504 after the request deadline).
  void DispatchRequest(const std::string& window, http::Request request,
                       std::function<void(http::Response)> done);

 private:
  friend class Window;
  struct UITask {
    std::function<void()> fn;
    std::shared_ptr<struct UIWait> wait;
  };
  struct Entry {
    std::string name;
    std::shared_ptr<Window> window;  // null while being made
  };

  struct Liveness;

  void QuitOnUI();
  // Quitting has begun: fail the waiting callers and stop taking UI tasks.
  void BeginQuitting();
  void Forget(const Window& window);
  // The window asked for or got the focus (holds), or lost it while shown (!holds).
  void NoteFocusHolder(Window& window, bool holds);
  void EventLoop();
  // The strand of `window`'s serial calls.
  Strand StrandOf(const std::string& window);

  const AppOptions options_;
  const Context root_ = Context::Background(options_.clock).WithCancel();
  // Shared with the requests, which may outlive the application when left running at the end.
  std::shared_ptr<const http::Handler> chain_;
  std::map<std::string, const Service*, std::less<>> services_;
  std::thread::id ui_thread_;

  mutable std::mutex windows_mu_;
  std::vector<Entry> windows_;
  std::vector<std::function<void(const std::shared_ptr<Window>&)>> created_callbacks_;
  std::vector<Screen> screens_;
  // Kept after its window closed, so that its going can be told from the focus moving on.
  std::shared_ptr<Window> focus_holder_;

  std::mutex ui_mu_;
  std::deque<UITask> ui_tasks_;
  bool quitting_ = false;

  std::mutex hooks_mu_;
  std::function<void()> shutdown_hook_;
  std::vector<std::function<void()>> started_;

  std::mutex events_mu_;
  std::condition_variable events_cv_;
  std::deque<std::function<void()>> events_;
  bool events_stop_ = false;
  std::thread events_thread_;

  std::shared_ptr<Liveness> liveness_;
  std::unique_ptr<WorkerPool> workers_;
  std::mutex strands_mu_;
  std::map<std::string, Strand, std::less<>> strands_;
  std::atomic<bool> shut_down_ = false;
  std::atomic<bool> left_running_ = false;
  bool dragging_ = false;  // UI thread only
};

template <typename T>
Result<T> App::AskOnUI(const std::function<void(std::function<void(T)>)>& start) {
  if (OnUIThread()) return Fail(ErrDialogOnUIThread);
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
  };
  auto answer = std::make_shared<Answer>();
  auto started = RunOnUI([&] {
    start([answer](T value) {
      std::lock_guard lock(answer->mu);
      if (answer->value) return;
      answer->value = std::move(value);
      answer->cv.notify_all();
    });
  });
  if (!started) return Fail(started.error());
  std::unique_lock lock(answer->mu);
  // An answer still missing when quitting begins never comes: its post is dropped.
  while (!answer->cv.wait_for(lock, std::chrono::milliseconds(200),
                              [&] { return answer->value.has_value(); })) {
    if (Quitting()) return Fail(ErrQuitting);
  }
  return std::move(*answer->value);
}

}  // namespace tovik::shell
