/*
 * Drives a running application from a test: serves it small pages, runs scripts in them, and plays
 * the user and the window manager through xdotool and X connections of its own. Pages answer
 * through a "test" service, whose handlers store what they get under mu_ and wake cv_, where the
 * test's thread waits up to 20 seconds. A call into a page goes out as a script with a new id and
 * comes back as a report under that id. Helper programs run as peers that tell their progress in
 * lines on their standard output.
 */
#include "shell/gtk/testing/gtk_driver.hpp"

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "ipc/bridge.hpp"
#include "shell/gtk/gtk_app.hpp"

// Xlib's macros (None, Status, ...) would break the names of what comes before it: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace tovik::shell::testing {
namespace {

// Marks "loaded" with its path at each load, so a test can wait for the page. A drop of files is
// posted with its position in the page, rounded to whole pixels.
constexpr std::string_view kTestPage = R"html(<!doctype html>
<html lang="en" data-file-drop-target>
<head><meta charset="utf-8"><title>test</title></head>
<body style="margin:0;height:100vh;background:#fff">
<script>
// "dragover" marks when the page has first taken a drag: only then does a drop reach it.
let over = false;
document.addEventListener("dragover", (e) => {
  e.preventDefault();
  if (!over) window.__tovikShell.call("test.Mark", "dragover", "");
  over = true;
});
// WebKitGTK hands a page files dropped from other programs as a URI list without File objects, so
// a drop of URIs counts as a drop of files here.
document.addEventListener("drop", (e) => {
  e.preventDefault();
  if (!e.dataTransfer.files.length && !e.dataTransfer.types.includes("text/uri-list")) return;
  document.documentElement.setAttribute("data-tovik-drop-id", "1");
  window.__tovikShell.postDrop("file:drop:" + Math.round(e.clientX) + ":" + Math.round(e.clientY));
});
window.__tovikShell.call("test.Mark", "loaded", location.pathname);
</script>
</body></html>)html";

// Transparent but for a red square in the top left corner; marks "painted" after two frames.
constexpr std::string_view kTransparentPage = R"html(<!doctype html>
<html style="background:transparent"><body style="margin:0;background:transparent">
<div style="position:absolute;left:0;top:0;width:100px;height:100px;background:rgb(255,0,0)"></div>
<script>
requestAnimationFrame(() => requestAnimationFrame(() =>
  window.__tovikShell.call("test.Mark", "painted", location.pathname)));
</script>
</body></html>)html";

}  // namespace

std::string_view TestPage() { return kTestPage; }

// A JSON string, quotes and escapes included, so any text can be put into a script as a literal.
std::string Quoted(std::string_view text) { return json::Dump(json::Value(std::string(text))); }

// Gives the standard output alone: the exit status is dropped, and a command that could not be
// started looks like one that printed nothing.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The window manager lists its windows from bottom to top, so a larger place is higher. From "#
// 0x1a, 0x2b" the window 0x2b gets 1, and one not in the list gets -1, below all others.
int StackingPlace(uint64_t xid) {
  std::string list = Output("xprop -root _NET_CLIENT_LIST_STACKING");
  // Without a '#', find gives npos and adding 1 wraps to 0, so empty output stays an empty list.
  std::stringstream ids(list.substr(std::min(list.size(), list.find('#') + 1)));
  int place = 0;
  for (std::string id; std::getline(ids, id, ',');) {
    if (std::stoull(id, nullptr, 16) == xid) return place;
    ++place;
  }
  return -1;
}

Peer::Peer(std::vector<std::string> args, bool wait_ready) {
  std::vector<char*> argv;
  // These point into `args`, which must not change until the program is spawned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // A pid of 0 stands for no child; the other methods test for it before they signal or wait.
  if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the write end closed, reading meets the end of the output once the child's
  // side is closed, instead of waiting on.
  close(out[1]);
  out_ = out[0];
  if (wait_ready && pid_ > 0) ready_ = WaitFor("ready");
}

Peer::~Peer() {
  close(out_);
  // kill with pid 0 would signal the test's own process group.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

// Lines before the wanted one are thrown away, so wait for lines in the order the program prints
// them. What follows it stays in buffer_ for the next call.
bool Peer::WaitFor(std::string_view line) {
  for (;;) {
    size_t end;
    while ((end = buffer_.find('\n')) != std::string::npos) {
      std::string got = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (got == line) return true;
    }
    pollfd p{out_, POLLIN, 0};
    // The 20 seconds start again at each wait for output: they limit a silence, not the whole
    // call.
    if (poll(&p, 1, 20000) <= 0) return false;
    char buf[256];
    ssize_t n = read(out_, buf, sizeof(buf));
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

void Peer::Wait() {
  if (pid_ <= 0) return;
  waitpid(pid_, nullptr, 0);
  // The child is reaped and its pid may go to another process, so the destructor must not signal
  // it.
  pid_ = 0;
}

// Adds the test service to the caller's own, and serves the test pages unless the caller brings
// pages. Both call back into this driver, so it has to outlive their use by the application.
Result<std::unique_ptr<App>> GtkDriver::NewApp(AppOptions options) {
  options.services.push_back(TestService());
  if (!options.pages) options.pages = [this](const http::Request& r) { return Page(r); };
  return gtk::NewApp(std::move(options));
}

// From here on, requests for paths under /held/ block in Page until ReleasePages.
void GtkDriver::HoldPages(App&) {
  std::lock_guard lock(mu_);
  holding_ = true;
}

void GtkDriver::ReleasePages(App&) {
  {
    std::lock_guard lock(mu_);
    holding_ = false;
  }
  // Waiters for marks and reports share this condition and wake too; each checks its own condition
  // again.
  cv_.notify_all();
}

std::string GtkDriver::MarkScript(const std::string& tag) const {
  return "window.__tovikShell.call(\"test.Mark\", " + Quoted(tag) + ", location.pathname);";
}

bool GtkDriver::Marked(App&, Window& window, const std::string& tag) {
  std::lock_guard lock(mu_);
  return marks_.contains({window.Name(), tag});
}

// Gives the text sent with the mark, or nothing after 20 seconds. Marks are not removed when read:
// waiting again for the same window and tag returns at once.
std::optional<std::string> GtkDriver::WaitMarked(App&, Window& window, const std::string& tag) {
  std::unique_lock lock(mu_);
  std::pair<std::string, std::string> key{window.Name(), tag};
  if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return marks_.contains(key); })) {
    return std::nullopt;
  }
  return marks_[key];
}

Result<json::Value> GtkDriver::CallFromPage(App&, Window& window, const std::string& full_name,
                                            const json::Value& args) {
  return CallFromPageScript(window, full_name, json::Dump(args));
}

// `args` is script source for an array, spread into the call: "[1,2]" for "a.B" becomes
// call("a.B", ...[1,2]). A rejection comes back as a failure with the error's message; a thrown
// value that is no Error is marked as such, so tests notice it.
Result<json::Value> GtkDriver::CallFromPageScript(Window& window, const std::string& full_name,
                                                  const std::string& args) {
  int id = next_id_++;
  std::string script = "window.__tovikShell.call(" + Quoted(full_name) + ", ..." + args +
                       ").then((v) => " + Report(id, "{ok: v}") + ", (e) => " +
                       Report(id, "{err: e instanceof Error ? e.message : 'not an Error: ' + e}") +
                       ");";
  if (auto r = window.RunScript(script); !r) return Fail(r.error());
  return WaitReport(id);
}

// The `false` given to open makes the request synchronous: the page's script stands still until
// the answer is there, then reports status and body together.
Result<http::Response> GtkDriver::SyncPost(App&, Window& window, const std::string& path,
                                           const std::string& body) {
  int id = next_id_++;
  std::string script = "(() => { const x = new XMLHttpRequest(); x.open('POST', " + Quoted(path) +
                       ", false); x.setRequestHeader('Content-Type', " +
                       "'application/json'); x.send(" + Quoted(body) + "); " +
                       Report(id, "{ok: {status: x.status, body: x.responseText}}") + "; })();";
  if (auto r = window.RunScript(script); !r) return Fail(r.error());
  auto answer = WaitReport(id);
  if (!answer) return Fail(answer.error());
  http::Response response;
  response.status = (*answer)["status"].get<int>();
  response.body = (*answer)["body"].get<std::string>();
  return response;
}

void GtkDriver::UserClose(App&, Window& window) {
  // The window manager's close: WM_DELETE_WINDOW.
  Display* d = XOpenDisplay(nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window.NativeHandle();
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, X delivers the event to the client that created the window, which is
  // where a window manager's close request goes.
  XSendEvent(d, window.NativeHandle(), False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
}

Rect GtkDriver::SystemBounds(App&, Window& window) {
  Display* d = XOpenDisplay(nullptr);
  ::Window xid = window.NativeHandle();
  ::Window root, child;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border, depth;
  XGetGeometry(d, xid, &root, &x, &y, &width, &height, &border, &depth);
  // XGetGeometry places a window relative to its parent, which is the frame when the window
  // manager has put one around it; this replaces x and y by the place on the root window.
  XTranslateCoordinates(d, xid, root, 0, 0, &x, &y, &child);
  // Positions are the frame's: take away what the window manager put around the window.
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, xid, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      count == 4) {
    // Xlib hands out 32-bit properties as longs, whatever a long's size. The order is left, right,
    // top, bottom: a window at 110, 130 with extents 10, 10, 30, 10 has its frame at 100, 100.
    // Width and height stay those without the frame.
    const auto* extents = reinterpret_cast<const long*>(data);
    x -= static_cast<int>(extents[0]);
    y -= static_cast<int>(extents[2]);
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return Rect{x, y, static_cast<int>(width), static_cast<int>(height)};
}

void GtkDriver::Settle(App& app) {
  // The second round takes up what handling the first round's events set off.
  for (int i = 0; i < 2; ++i) {
    (void)app.RunOnUI([] {
      // Waits until the X server has handled all requests sent so far, so that the events they
      // caused are there for the loop below.
      gdk_display_sync(gdk_display_get_default());
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    });
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  app.PostEvent([&] {
    std::lock_guard lock(mu);
    done = true;
    // Notified under the lock: `mu` and `cv` live on the waiting thread's stack, and it could
    // otherwise return and destroy them during this call.
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done; });
}

// Needs the pointer and the button for itself, as it drags with the real ones. The steps wait on
// each other through the source's lines and the page's mark, not on fixed delays.
void GtkDriver::DropFiles(App& app, Window& window, const std::vector<std::string>& paths) {
  std::vector<std::string> args = {TOVIK_DRAG_SOURCE, "40", "150"};
  args.insert(args.end(), paths.begin(), paths.end());
  Peer source(args);
  ASSERT_TRUE(source.Ready());
  // Press on the source and move past GTK's threshold; once the drag holds the pointer, cross to
  // the target. WebKit asks for the files when the drag comes in, and shows the drag to the page
  // at the next position after it has them: move once more then, and let go once the page has
  // taken the drag.
  EXPECT_EQ(RunProgram({"xdotool", "mousemove", "80", "190", "mousedown", "1", "mousemove", "95",
                        "195", "mousemove", "100", "200"}),
            0);
  bool dragging = source.WaitFor("dragging");
  Rect b = window.Bounds();
  int x = b.x + b.width / 2, y = b.y + b.height / 2;
  EXPECT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
  // After a failed step the later waits are skipped, but the pointer still moves and the button is
  // still let go, so it does not stay pressed for what runs next. The checks come after that.
  bool given = dragging && source.WaitFor("given");
  EXPECT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(x + 5), std::to_string(y)}), 0);
  bool over = given && WaitMarked(app, window, "dragover");
  EXPECT_EQ(RunProgram({"xdotool", "mouseup", "1"}), 0);
  EXPECT_TRUE(dragging) << "the drag did not start";
  EXPECT_TRUE(given) << "the target did not ask for the files";
  EXPECT_TRUE(over) << "the page did not take the drag";
  // The source ends with its drag.
  if (over) source.Wait();
}

// Mark takes a tag and an optional text, kept by window name and tag, where a later mark replaces
// an earlier one. Report takes an id and an object with "ok" or "err", which WaitReport reads.
Service GtkDriver::TestService() {
  Service service{"test", {}};
  service.methods["Mark"] = [this](const Context& ctx,
                                   const json::Value& args) -> Result<json::Value> {
    // Null when the context carries no calling window; the mark is then kept under an empty name.
    const auto* window = std::any_cast<ipc::CallingWindow>(ctx.Value(ipc::kCallingWindowKey));
    std::lock_guard lock(mu_);
    marks_[{window ? window->name : "", args.at(0).get<std::string>()}] =
        args.size() > 1 ? args[1].get<std::string>() : "";
    cv_.notify_all();
    return json::Value(nullptr);
  };
  service.methods["Report"] = [this](const Context&,
                                     const json::Value& args) -> Result<json::Value> {
    std::lock_guard lock(mu_);
    reports_[args.at(0).get<int>()] = args.at(1);
    cv_.notify_all();
    return json::Value(nullptr);
  };
  return service;
}

// `value` goes in as script source, not as a string: id 7 with "{ok: v}" sends the value of the
// page's variable v.
std::string GtkDriver::Report(int id, const std::string& value) {
  return "window.__tovikShell.call('test.Report', " + std::to_string(id) + ", " + value + ")";
}

Result<json::Value> GtkDriver::WaitReport(int id) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return reports_.contains(id); })) {
    return Fail(Error("test: the page did not report"));
  }
  json::Value report = reports_[id];
  // An error in the page becomes a failed result here, so callers see it like a failed call.
  if (report.contains("err")) return Fail(Error(report["err"].get<std::string>()));
  return report["ok"];
}

// Blocks its calling thread while a held path waits. Paths other than /transparent/ get the test
// page, whatever they name, so tests can tell windows apart by path.
http::Response GtkDriver::Page(const http::Request& request) {
  if (request.path.starts_with("/held/")) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !holding_; });
  }
  http::Response response;
  response.headers.Set("Content-Type", "text/html; charset=utf-8");
  response.body = std::string(request.path == "/transparent/" ? kTransparentPage : kTestPage);
  return response;
}

}  // namespace tovik::shell::testing
