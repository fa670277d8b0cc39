// The contract against GTK and WebKitGTK on a real X display (run under tests/with-display).
// Page-side steps run as scripts in the page that report back through a "test" object.
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "ipc/bridge.hpp"
#include "shell/contract_test.hpp"
#include "shell/gtk/gtk_app.hpp"

// Xlib's macros (None, Status, ...) would break GoogleTest's names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

// fontconfig and JavaScriptCore keep caches for the life of the process; libdbus keeps the
// session connection GTK's accessibility bridge opens, when it got to open it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:*libfontconfig.so*\nleak:*libjavascriptcoregtk-4.1.so*\nleak:*libdbus-1.so*\n";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace tovik::shell::testing {
namespace {

constexpr std::string_view kTestPage = R"html(<!doctype html>
<html lang="en" data-file-drop-target>
<head><meta charset="utf-8"><title>test</title></head>
<body style="margin:0;height:100vh;background:#fff">
<script>
document.addEventListener("dragover", (e) => e.preventDefault());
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

std::string Quoted(std::string_view text) { return json::Dump(json::Value(std::string(text))); }

// Runs a program and waits for it; its exit status.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GtkDriver : public Driver {
 public:
  Result<std::unique_ptr<App>> NewApp(AppOptions options) override {
    options.services.push_back(TestService());
    if (!options.pages) options.pages = [this](const http::Request& r) { return Page(r); };
    return gtk::NewApp(std::move(options));
  }
  bool RunsPages() const override { return true; }

  void HoldPages(App&) override {
    std::lock_guard lock(mu_);
    holding_ = true;
  }
  void ReleasePages(App&) override {
    {
      std::lock_guard lock(mu_);
      holding_ = false;
    }
    cv_.notify_all();
  }
  std::string MarkScript(const std::string& tag) const override {
    return "window.__tovikShell.call(\"test.Mark\", " + Quoted(tag) + ", location.pathname);";
  }
  bool Marked(App&, Window& window, const std::string& tag) override {
    std::lock_guard lock(mu_);
    return marks_.contains({window.Name(), tag});
  }
  std::optional<std::string> WaitMarked(App&, Window& window, const std::string& tag) override {
    std::unique_lock lock(mu_);
    std::pair<std::string, std::string> key{window.Name(), tag};
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return marks_.contains(key); })) {
      return std::nullopt;
    }
    return marks_[key];
  }

  Result<json::Value> CallFromPage(App&, Window& window, const std::string& full_name,
                                   const json::Value& args) override {
    int id = next_id_++;
    std::string script =
        "window.__tovikShell.call(" + Quoted(full_name) + ", ..." + json::Dump(args) +
        ").then((v) => " + Report(id, "{ok: v}") + ", (e) => " +
        Report(id, "{err: e instanceof Error ? e.message : 'not an Error: ' + e}") + ");";
    if (auto r = window.RunScript(script); !r) return Fail(r.error());
    return WaitReport(id);
  }

  Result<http::Response> SyncPost(App&, Window& window, const std::string& path,
                                  const std::string& body) override {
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

  void UserClose(App&, Window& window) override {
    // The window manager's close: WM_DELETE_WINDOW.
    Display* d = XOpenDisplay(nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window.NativeHandle();
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window.NativeHandle(), False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
  }

  Rect SystemBounds(App&, Window& window) override {
    Display* d = XOpenDisplay(nullptr);
    ::Window xid = window.NativeHandle();
    ::Window root, child;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(d, xid, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(d, xid, root, 0, 0, &x, &y, &child);
    // Positions are the frame's: take away what the window manager put around the window.
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, xid, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        count == 4) {
      const auto* extents = reinterpret_cast<const long*>(data);
      x -= static_cast<int>(extents[0]);
      y -= static_cast<int>(extents[2]);
    }
    if (data != nullptr) XFree(data);
    XCloseDisplay(d);
    return Rect{x, y, static_cast<int>(width), static_cast<int>(height)};
  }

  void Settle(App& app) override {
    for (int i = 0; i < 2; ++i) {
      (void)app.RunOnUI([] {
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
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  }

  void DropFiles(App&, Window& window, const std::vector<std::string>& paths) override {
    std::vector<std::string> args = {TOVIK_DRAG_SOURCE, "40", "150"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t source;
    ASSERT_EQ(posix_spawn(&source, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char ready[6] = {};
    EXPECT_EQ(read(out[0], ready, 5), 5);
    close(out[0]);

    Rect b = window.Bounds();
    std::string tx = std::to_string(b.x + b.width / 2), ty = std::to_string(b.y + b.height / 2);
    std::string tx2 = std::to_string(b.x + b.width / 2 + 6);
    // Press on the source, move far enough to start the drag, cross to the target, let go.
    EXPECT_EQ(RunProgram({"xdotool",   "mousemove", "80",        "190",   "mousedown", "1",
                          "sleep",     "0.2",       "mousemove", "95",    "195",       "sleep",
                          "0.2",       "mousemove", "130",       "200",   "sleep",     "0.2",
                          "mousemove", tx,          ty,          "sleep", "0.4",       "mousemove",
                          tx2,         ty,          "sleep",     "0.4",   "mouseup",   "1"}),
              0);
    int status = 0;
    waitpid(source, &status, 0);
  }

 private:
  Service TestService() {
    Service service{"test", {}};
    service.methods["Mark"] = [this](const Context& ctx,
                                     const json::Value& args) -> Result<json::Value> {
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

  static std::string Report(int id, const std::string& value) {
    return "window.__tovikShell.call('test.Report', " + std::to_string(id) + ", " + value + ")";
  }

  Result<json::Value> WaitReport(int id) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return reports_.contains(id); })) {
      return Fail(Error("test: the page did not report"));
    }
    json::Value report = reports_[id];
    if (report.contains("err")) return Fail(Error(report["err"].get<std::string>()));
    return report["ok"];
  }

  http::Response Page(const http::Request& request) {
    if (request.path.starts_with("/held/")) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !holding_; });
    }
    http::Response response;
    response.headers.Set("Content-Type", "text/html; charset=utf-8");
    response.body = std::string(request.path == "/transparent/" ? kTransparentPage : kTestPage);
    return response;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool holding_ = false;
  std::map<std::pair<std::string, std::string>, std::string> marks_;
  std::map<int, json::Value> reports_;
  std::atomic<int> next_id_ = 1;
};

INSTANTIATE_TEST_SUITE_P(Gtk, ShellContract,
                         ::testing::Values(Backend{"Gtk",
                                                   [] { return std::make_unique<GtkDriver>(); }}),
                         BackendName);

// One pixel of the screen as the compositor (or the X server) shows it.
std::array<int, 3> ScreenPixel(int x, int y) {
  GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (pixel == nullptr) return {-1, -1, -1};
  const guchar* p = gdk_pixbuf_read_pixels(pixel);
  std::array<int, 3> rgb = {p[0], p[1], p[2]};
  g_object_unref(pixel);
  return rgb;
}

// With a compositor a transparent window shows what lies behind it; without one it is filled
// with the theme's colour rather than black.
TEST(GtkShell, ATransparentWindowShowsWhatLiesBehindItUnderACompositor) {
  GtkDriver driver;
  auto made = driver.NewApp({});
  ASSERT_TRUE(made);
  auto& app = **made;
  // The compositor may still be starting; only windows made after it runs get an RGBA visual.
  GdkScreen* screen = gdk_screen_get_default();
  bool composited = Eventually([&] {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return gdk_screen_is_composited(screen) != FALSE;
  });

  GtkWidget* backdrop = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(backdrop), FALSE);
  gtk_window_move(GTK_WINDOW(backdrop), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(backdrop), 700, 500);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background: rgb(0,255,0); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(backdrop), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_USER);
  g_object_unref(css);
  gtk_widget_show(backdrop);

  WindowOptions o;
  o.name = "glass";
  o.url = "/transparent/";
  o.width = 300;
  o.height = 200;
  o.frameless = true;
  o.transparent = true;
  o.always_on_top = true;
  auto glass = app.NewWindow(o);
  ASSERT_TRUE(glass);
  (*glass)->SetPosition(100, 100);

  std::array<int, 3> red{}, clear{};
  std::thread steps([&] {
    ASSERT_TRUE(driver.WaitMarked(app, **glass, "painted"));
    EXPECT_TRUE(Eventually([&] {
      std::array<int, 3> got{};
      (void)app.RunOnUI([&] { got = ScreenPixel(150, 150); });
      return got == std::array<int, 3>{255, 0, 0};
    }));
    (void)app.RunOnUI([&] {
      red = ScreenPixel(150, 150);
      clear = ScreenPixel(350, 250);
    });
    app.Quit();
  });
  ASSERT_TRUE(app.Run());
  steps.join();
  gtk_widget_destroy(backdrop);

  EXPECT_EQ(red, (std::array<int, 3>{255, 0, 0}));
  if (composited) {
    EXPECT_EQ(clear, (std::array<int, 3>{0, 255, 0}));
  } else {
    EXPECT_NE(clear, (std::array<int, 3>{0, 0, 0}));
    EXPECT_NE(clear, (std::array<int, 3>{0, 255, 0}));
  }
}

TEST(GtkShell, EscapeOnAMessageDialogChoosesItsCancelButton) {
  GtkDriver driver;
  auto made = driver.NewApp({});
  ASSERT_TRUE(made);
  auto& app = **made;
  Result<int> answer = -1;
  std::thread steps([&] {
    std::thread press([&] {
      // The dialog takes the keyboard once it is up; Escape then answers it.
      Eventually([&] {
        bool shown = false;
        (void)app.RunOnUI([&] {
          for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = g_list_delete_link(l, l)) {
            if (GTK_IS_DIALOG(l->data) && gtk_window_is_active(GTK_WINDOW(l->data))) shown = true;
          }
        });
        return shown;
      });
      RunProgram({"xdotool", "key", "Escape"});
    });
    answer = app.ShowMessage(MessageDialog{.kind = MessageDialog::Kind::Question,
                                           .title = "Tovik",
                                           .message = "Remove all files?",
                                           .buttons = {"Clear", "Cancel"},
                                           .default_button = 1,
                                           .cancel_button = 1});
    press.join();
    app.Quit();
  });
  ASSERT_TRUE(app.Run());
  steps.join();
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(*answer, 1);
}

TEST(GtkShell, TheTrayIconCanBeShownAndReplaced) {
  GtkDriver driver;
  auto made = driver.NewApp({});
  ASSERT_TRUE(made);
  auto& app = **made;
  TrayOptions tray{.tooltip = "Tovik", .on_click = [] {}, .menu = {{"Show App", [] {}}}};
  EXPECT_TRUE(app.SetTray(tray));
  tray.menu.push_back({"Quit", [] {}});
  EXPECT_TRUE(app.SetTray(tray));
}

}  // namespace
}  // namespace tovik::shell::testing
