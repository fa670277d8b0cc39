// What the pages and the later window code rely on from WebKitGTK through the GTK shell (run
// under tests/with-display): module scripts, a module worker and WebAssembly over our scheme with
// our media types, hidden pages running at full timer rate, replies given later and out of order,
// and a GTK drag started from a page's request while the mouse button is held.
#include <gtk/gtk.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "assets/file_set.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/gtk/testing/gtk_driver.hpp"

// Xlib's macros (None, Status, ...) would break the names of what comes before it: it comes last.
#include <gdk/gdkx.h>

namespace tovik::shell::testing {
namespace {

// A module exporting add(i32, i32) -> i32.
constexpr unsigned char kAddWasm[] = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,                    // magic, version
    0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,              // type (i32 i32) -> i32
    0x03, 0x02, 0x01, 0x00,                                            // one function of type 0
    0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00,              // export "add"
    0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b,  // local.get 0 1, i32.add
};

std::string PageWith(std::string_view script) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\">" +
         std::string(script) +
         "</script></head><body style=\"margin:0;height:100vh\"></body></html>";
}

constexpr std::string_view kMark =
    "const mark = (tag, value) => window.__tovikShell.call('test.Mark', tag, String(value));\n";

// The test pages, served by the same handler and with the same media types as the real pages.
const assets::FileSet& Pages() {
  static const assets::FileSet pages({
      {"modules_window/index.html",
       "<!doctype html><html><head><meta charset=\"utf-8\">"
       "<script type=\"module\" src=\"./main.js\"></script></head><body></body></html>"},
      {"modules_window/main.js", std::string(kMark) + R"js(
import { double } from "./lib.js";
const run = async () => {
  const { word } = await import("./late.js");
  const fromWorker = await new Promise((resolve, reject) => {
    const worker = new Worker("./worker.js", { type: "module" });
    worker.onmessage = (e) => resolve(e.data);
    worker.onerror = (e) => reject(new Error("worker: " + e.message));
  });
  const { instance } = await WebAssembly.instantiateStreaming(fetch("./add.wasm"));
  const font = await fetch("./font.woff2");
  return [double(2), word, fromWorker, instance.exports.add(2, 3),
          font.headers.get("content-type")].join(" ");
};
run().then((v) => mark("result", v), (e) => mark("result", "failed: " + e));
)js"},
      {"modules_window/lib.js", "export const double = (n) => n * 2;\n"},
      {"modules_window/late.js", "export const word = \"later\";\n"},
      {"modules_window/worker.js",
       "import { double } from \"./lib.js\";\nself.postMessage(double(21));\n"},
      {"modules_window/add.wasm", std::string(std::begin(kAddWasm), std::end(kAddWasm))},
      {"modules_window/font.woff2", "wOF2"},
      // Counts 10 ms timer rounds in the second after the first, once any throttling has set in;
      // a throttled hidden page gets a few.
      {"timers_window/index.html", PageWith(std::string(kMark) + R"js(
const start = performance.now();
let rounds = 0;
const round = () => {
  const t = performance.now() - start;
  if (t >= 1000) rounds++;
  if (t < 2000) setTimeout(round, 10);
  else mark("rounds", rounds);
};
setTimeout(round, 10);
)js")},
      {"calls_window/index.html", PageWith(std::string(kMark) + R"js(
const answers = [];
window.callProbe = (method) => window.__tovikShell.call("probe." + method).then((v) => {
  answers.push(v);
  mark("answers" + answers.length, answers.join(","));
});
mark("loaded", "");
)js")},
      // Asks for a drag as soon as the button goes down, as the drop page's tiles will.
      {"drag_window/index.html", PageWith(std::string(kMark) + R"js(
document.addEventListener("mousedown", () => window.__tovikShell.call("probe.Drag"));
mark("loaded", "");
)js")},
      {"target_window/index.html", std::string(TestPage())},
  });
  return pages;
}

WindowOptions PageWindow(std::string name, std::string url, Size size = {200, 200}) {
  WindowOptions o;
  o.name = std::move(name);
  o.title = "Tovik test";
  o.url = std::move(url);
  o.width = size.width;
  o.height = size.height;
  o.frameless = true;
  return o;
}

class WebPlatform : public ::testing::Test {
 protected:
  // An application serving the test pages, with the "probe" methods the test gives.
  std::unique_ptr<App> MakeApp(std::map<std::string, Method, std::less<>> probe = {}) {
    AppOptions options;
    options.pages = assets::PagesHandler(Pages());
    options.services.push_back(Service{"probe", std::move(probe)});
    auto app = driver.NewApp(std::move(options));
    if (!app) ADD_FAILURE() << app.error().Message();
    return app ? std::move(*app) : nullptr;
  }

  GtkDriver driver;
};

TEST_F(WebPlatform, ModulesAModuleWorkerAndWebAssemblyLoadOverTheScheme) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  auto w = app->NewWindow(PageWindow("modules", "/modules_window/"));
  ASSERT_TRUE(w) << w.error().Message();
  Scenario(*app,
           [&] { EXPECT_EQ(driver.WaitMarked(*app, **w, "result"), "4 later 42 5 font/woff2"); });
}

TEST_F(WebPlatform, HiddenPagesLoadAndKeepTheirTimersAtFullRate) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  WindowOptions o = PageWindow("timers", "/timers_window/");
  o.hidden = true;
  auto w = app->NewWindow(o);
  ASSERT_TRUE(w) << w.error().Message();
  Scenario(*app, [&] {
    auto rounds = driver.WaitMarked(*app, **w, "rounds");
    ASSERT_TRUE(rounds);
    EXPECT_FALSE((*w)->Visible());
    // Full rate is about a hundred; a throttled page manages a few.
    EXPECT_GT(std::stoi(*rounds), 20) << "rounds " << *rounds;
  });
}

TEST_F(WebPlatform, AReplyGivenLaterDoesNotHoldUpAQuickerOne) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto app = MakeApp({
      {"Slow",
       [released](const Context&, const json::Value&) -> Result<json::Value> {
         released.wait();
         return json::Value("slow");
       }},
      {"Quick",
       [](const Context&, const json::Value&) -> Result<json::Value> {
         return json::Value("quick");
       }},
  });
  ASSERT_TRUE(app);
  auto w = app->NewWindow(PageWindow("calls", "/calls_window/"));
  ASSERT_TRUE(w) << w.error().Message();
  Scenario(*app, [&] {
    bool ok = driver.WaitMarked(*app, **w, "loaded").has_value() &&
              (*w)->RunScript("callProbe('Slow'); callProbe('Quick');").has_value();
    EXPECT_TRUE(ok);
    if (ok) {
      EXPECT_EQ(driver.WaitMarked(*app, **w, "answers1"), "quick");
    }
    release.set_value();
    if (ok) {
      EXPECT_EQ(driver.WaitMarked(*app, **w, "answers2"), "quick,slow");
    }
  });
}

// The files of a drag and what GTK told of it (on the UI thread), for the test's thread to wait
// on.
struct Drag {
  std::vector<std::string> uris;
  std::mutex mu;
  std::condition_variable cv;
  uint64_t target = 0;  // the X window whose asking counts
  bool started = false;
  bool given = false;
  bool ended = false;
  int failure = -1;

  void Set(bool Drag::*flag) {
    std::lock_guard lock(mu);
    this->*flag = true;
    cv.notify_all();
  }
  bool Wait(bool Drag::*flag) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return this->*flag; });
  }

  // GTK hands the data over as soon as this returns, before it reads any later event.
  static void OnDataGet(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint, guint,
                        gpointer self) {
    auto* drag = static_cast<Drag*>(self);
    std::vector<gchar*> list;
    for (auto& uri : drag->uris) list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
    GdkWindow* dest = gdk_drag_context_get_dest_window(context);
    std::lock_guard lock(drag->mu);
    if (dest != nullptr && gdk_x11_window_get_xid(dest) == drag->target) {
      drag->given = true;
      drag->cv.notify_all();
    }
  }
  static gboolean OnFailed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer self) {
    auto* drag = static_cast<Drag*>(self);
    std::lock_guard lock(drag->mu);
    drag->failure = result;
    return FALSE;
  }
  static void OnEnd(GtkWidget*, GdkDragContext*, gpointer self) {
    static_cast<Drag*>(self)->Set(&Drag::ended);
  }
  // Starts the drag from `window` with the pointer's button held; on the UI thread.
  bool Begin(gtk::WebWindow& window) {
    GtkWidget* widget = GTK_WIDGET(window.Native());
    g_signal_connect(widget, "drag-data-get", G_CALLBACK(OnDataGet), this);
    g_signal_connect(widget, "drag-failed", G_CALLBACK(OnFailed), this);
    g_signal_connect(widget, "drag-end", G_CALLBACK(OnEnd), this);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (context == nullptr) return false;
    Set(&Drag::started);
    return true;
  }
  // On the UI thread.
  void Forget(gtk::WebWindow& window) {
    g_signal_handlers_disconnect_by_data(window.Native(), this);
  }
};

TEST_F(WebPlatform, APageRequestStartsADragWhileTheButtonIsHeld) {
  auto dir = std::filesystem::temp_directory_path() / ("tovik-drag-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths = {(dir / "one.txt").string(), (dir / "two words.png").string()};
  Drag drag;
  for (const auto& p : paths) {
    std::ofstream(p) << "x";
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    drag.uris.emplace_back(uri);
    g_free(uri);
  }

  App* running = nullptr;
  auto app = MakeApp({{"Drag", [&](const Context&, const json::Value&) -> Result<json::Value> {
                         bool begun = false;
                         auto ran = running->RunOnUI([&] {
                           auto* source =
                               dynamic_cast<gtk::WebWindow*>(running->FindWindow("source").get());
                           begun = source != nullptr && drag.Begin(*source);
                         });
                         if (!ran) return Fail(ran.error());
                         return json::Value(begun);
                       }}});
  ASSERT_TRUE(app);
  running = app.get();
  auto source = app->NewWindow(PageWindow("source", "/drag_window/", {250, 250}));
  WindowOptions o = PageWindow("target", "/target_window/", {250, 250});
  o.file_drop = true;
  auto target = app->NewWindow(o);
  ASSERT_TRUE(source && target);
  std::promise<FilesDropped> dropped;
  (*target)->OnFilesDropped([&](const FilesDropped& d) { dropped.set_value(d); });

  Scenario(*app, [&] {
    (*source)->SetBounds(Rect{100, 100, 250, 250});
    (*target)->SetBounds(Rect{600, 100, 250, 250});
    ASSERT_TRUE(driver.WaitMarked(*app, **source, "loaded"));
    ASSERT_TRUE(driver.WaitMarked(*app, **target, "loaded"));
    {
      std::lock_guard lock(drag.mu);
      drag.target = (*target)->NativeHandle();
    }
    EXPECT_EQ(RunProgram({"xdotool", "mousemove", "225", "225", "mousedown", "1"}), 0);
    bool started = drag.Wait(&Drag::started);
    // Cross to the other window once the drag holds the pointer. WebKit asks for the files when
    // the drag comes in and shows the drag to the page at the next position after it has them:
    // move once more then, and let go once the page has taken the drag.
    bool given = started && RunProgram({"xdotool", "mousemove", "725", "225"}) == 0 &&
                 drag.Wait(&Drag::given);
    bool over = given && RunProgram({"xdotool", "mousemove", "731", "225"}) == 0 &&
                driver.WaitMarked(*app, **target, "dragover");
    EXPECT_EQ(RunProgram({"xdotool", "mouseup", "1"}), 0);
    bool ended = started && drag.Wait(&Drag::ended);
    (void)app->RunOnUI([&] {
      if (auto* window = dynamic_cast<gtk::WebWindow*>(source->get())) drag.Forget(*window);
    });
    ASSERT_TRUE(started);
    EXPECT_TRUE(given);
    EXPECT_TRUE(over);
    EXPECT_TRUE(ended);
    {
      std::lock_guard lock(drag.mu);
      EXPECT_EQ(drag.failure, -1);
    }
    auto got = dropped.get_future();
    ASSERT_EQ(got.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(got.get().paths, paths);
  });
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovik::shell::testing
