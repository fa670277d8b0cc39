/*
 * Checks the behaviour a shell application must show, whatever driver stands behind it. Each test
 * builds an application through the driver, and most then run their steps on a second thread while
 * the application's loop occupies the test's own thread. Steps act through the public window and
 * application calls, and the driver supplies what those cannot: the window system's view, user
 * actions, page calls and a way to let pending events settle. Values shared between the two
 * threads are atomics, latches, or locals handed over by a call that waits.
 */
#include "shell/testing/contract.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/files.hpp"
#include "ipc/bridge.hpp"
#include "ipc/router.hpp"
#include "ipc/sync.hpp"

namespace tovik::shell::testing {

// Returns null on failure after recording it, since a gtest ASSERT cannot be used in a function
// that returns a value. Callers therefore assert the pointer before they go on.
std::unique_ptr<App> ShellContract::MakeApp(AppOptions options) {
  auto app = driver->NewApp(std::move(options));
  if (!app) ADD_FAILURE() << app.error().Message();
  return app ? std::move(*app) : nullptr;
}

// Runs the loop here and the steps on another thread. A failed ASSERT inside the steps returns
// from that lambda alone, so Quit is still called and Run can end. The join comes before the
// result is checked, so no step outlives the locals it captured.
void Scenario(App& app, const std::function<void()>& steps) {
  std::thread thread([&] {
    steps();
    app.Quit();
  });
  auto ran = app.Run();
  thread.join();
  EXPECT_TRUE(ran) << ran.error().Message();
}

namespace {

// Counts a window's events as its listeners hear them.
struct Counter {
  // Atomic because listeners may count on the UI thread while the steps read on theirs.
  std::atomic<int> n = 0;
  std::function<void()> Listener() {
    // Captures the counter by address, so the counter must stay in place while events can still
    // reach the listener.
    return [this] { ++n; };
  }
};

// Waits for one value given on another thread.
template <typename T>
class Latch {
 public:
  void Set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
    cv_.notify_all();
  }
  std::optional<T> Wait() {
    std::unique_lock lock(mu_);
    // The predicate covers a value set before the wait began as well as spurious wakeups. After 30
    // seconds the result is empty, so a missing event fails the test instead of hanging it.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

// Takes only the size from the bounds; a test that depends on the position sets it on the window
// afterwards.
WindowOptions PageWindow(std::string name, Rect bounds = {100, 100, 320, 240}) {
  WindowOptions o;
  o.name = std::move(name);
  o.title = "Tovik test";
  o.url = "/test_window/";
  o.width = bounds.width;
  o.height = bounds.height;
  o.frameless = true;
  return o;
}

// Run is not called here, so creation and lookup have to work on the calling thread before any
// loop is running.
TEST_P(ShellContract, WindowsAreFoundByNameWithoutTheUIThread) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  std::vector<std::string> created;
  app->OnWindowCreated([&](const std::shared_ptr<Window>& w) { created.push_back(w->Name()); });
  auto a = app->NewWindow(PageWindow("a"));
  auto b = app->NewWindow(PageWindow("b"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(app->FindWindow("a"), *a);
  EXPECT_EQ(app->FindWindow("c"), nullptr);
  EXPECT_EQ(app->Windows(), (std::vector<std::shared_ptr<Window>>{*a, *b}));
  EXPECT_EQ(created, (std::vector<std::string>{"a", "b"}));
  // A refused duplicate must not reach the creation callback either, which is why the count stays
  // at 2 below.
  auto again = app->NewWindow(PageWindow("a"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(Is(again.error(), ErrWindowExists));
  EXPECT_EQ(again.error().Message(), "shell: window exists: \"a\"");
  EXPECT_EQ(created.size(), 2u);
}

TEST_P(ShellContract, BoundsMakeTheRoundTripThroughTheWindowSystem) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  auto made = app->NewWindow(PageWindow("w"));
  ASSERT_TRUE(made);
  auto w = *made;
  Scenario(*app, [&] {
    struct Step {
      std::function<void()> change;
      Rect want;
    };
    // The steps build on each other, so their order matters. From 400x300, a minimum of 350x350
    // raises only the height; asking for 100x100 then stops at 350x350. The maximum of 500x450
    // changes nothing by itself, but cuts the later 900x900 to 500x450.
    std::vector<Step> steps = {
        {[&] {
           w->SetBounds(Rect{100, 120, 320, 240});
         },
         Rect{100, 120, 320, 240}},
        {[&] { w->SetSize(400, 300); }, Rect{100, 120, 400, 300}},
        {[&] { w->SetPosition(50, 60); }, Rect{50, 60, 400, 300}},
        // The size keeps within the minimum and maximum sizes.
        {[&] {
           w->SetMinSize(Size{350, 350});
         },
         Rect{50, 60, 400, 350}},
        {[&] { w->SetSize(100, 100); }, Rect{50, 60, 350, 350}},
        {[&] {
           w->SetMaxSize(Size{500, 450});
         },
         Rect{50, 60, 350, 350}},
        {[&] { w->SetSize(900, 900); }, Rect{50, 60, 500, 450}},
    };
    for (const Step& step : steps) {
      step.change();
      // Checked three times: at once, as the window must answer with the new bounds without
      // waiting; then in the window system, which may lag; and again after settling, so that a
      // late report cannot bring old bounds back.
      EXPECT_EQ(w->Bounds(), step.want);
      EXPECT_TRUE(Eventually([&] { return driver->SystemBounds(*app, *w) == step.want; }))
          << "window system has " << driver->SystemBounds(*app, *w).x << ","
          << driver->SystemBounds(*app, *w).y << " " << driver->SystemBounds(*app, *w).width << "x"
          << driver->SystemBounds(*app, *w).height;
      driver->Settle(*app);
      EXPECT_EQ(w->Bounds(), step.want);
    }
    auto screen = app->NearestScreen(w->Bounds());
    ASSERT_TRUE(screen);
    Rect b = w->Bounds();
    int s = screen->scale;
    // Physical bounds scale position and size alike: at scale 2, {50, 60, 500, 450} becomes {100,
    // 120, 1000, 900}.
    EXPECT_EQ(w->PhysicalBounds(), (Rect{b.x * s, b.y * s, b.width * s, b.height * s}));
  });
}

// The listeners are attached before the loop starts, so an event from the first placement would be
// counted too.
TEST_P(ShellContract, AHiddenMoveThenShowGivesOneMoved) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  WindowOptions o = PageWindow("w");
  o.hidden = true;
  auto made = app->NewWindow(o);
  ASSERT_TRUE(made);
  auto w = *made;
  Counter moved, resized;
  w->On(Event::Moved, moved.Listener());
  w->On(Event::Resized, resized.Listener());
  Scenario(*app, [&] {
    EXPECT_FALSE(w->Visible());
    w->SetPosition(210, 160);
    w->Show();
    EXPECT_TRUE(w->Visible());
    EXPECT_TRUE(Eventually([&] {
      Rect b = driver->SystemBounds(*app, *w);
      return b.x == 210 && b.y == 160;
    }));
    // Settling before the counts are read gives a surplus second event the time to show up.
    driver->Settle(*app);
    EXPECT_EQ(moved.n, 1);
    EXPECT_EQ(resized.n, 0);
    EXPECT_EQ(w->Bounds(), (Rect{210, 160, o.width, o.height}));
  });
}

TEST_P(ShellContract, AClosingHookCancelsTheClose) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  auto made = app->NewWindow(PageWindow("w"));
  ASSERT_TRUE(made);
  auto w = *made;
  std::atomic<bool> cancel = true;
  std::atomic<int> hooks = 0, off_ui = 0;
  // The hook returns true to cancel. It also counts calls made off the UI thread, and that count
  // is checked after the loop has ended.
  w->AddClosingHook([&] {
    ++hooks;
    if (!app->OnUIThread()) ++off_ui;
    return cancel.load();
  });
  Counter closed;
  w->On(Event::Closing, closed.Listener());
  Scenario(*app, [&] {
    // A close by the program and one by the user both pass through the hook, hence two calls. As
    // both are cancelled, the Closing listener must hear nothing.
    w->Close();
    driver->UserClose(*app, *w);
    driver->Settle(*app);
    EXPECT_EQ(hooks, 2);
    EXPECT_FALSE(w->Closed());
    EXPECT_EQ(app->FindWindow("w"), w);
    EXPECT_EQ(closed.n, 0);

    // With the hook now agreeing, the third request goes through. The window leaves the
    // application's list, while the shared pointer held here keeps the object usable for the
    // checks that follow.
    cancel = false;
    driver->UserClose(*app, *w);
    driver->Settle(*app);
    EXPECT_EQ(hooks, 3);
    EXPECT_TRUE(w->Closed());
    EXPECT_EQ(app->FindWindow("w"), nullptr);
    EXPECT_EQ(closed.n, 1);
    // A closed window ignores what it is asked.
    w->Show();
    EXPECT_FALSE(w->Visible());
    // Running a script on a closed window reports success rather than an error.
    EXPECT_TRUE(w->RunScript("1"));
  });
  EXPECT_EQ(off_ui, 0);
}

TEST_P(ShellContract, RunOnUIRunsInlineOnTheUIThreadAndFailsOnceQuitting) {
  std::atomic<int> vetoes = 0;
  AppOptions options;
  // The first Quit raises the counter to 1 and is refused, as 1 > 1 is false; the second raises it
  // to 2 and is accepted.
  options.should_quit = [&] { return ++vetoes > 1; };
  auto app = MakeApp(std::move(options));
  ASSERT_TRUE(app);
  // Optional, so that a hook that did not run at all (empty) differs from one whose RunOnUI failed
  // (false).
  std::optional<bool> hook_run_on_ui;
  bool hook_on_ui = false;
  app->SetShutdownHook([&] {
    hook_on_ui = app->OnUIThread();
    hook_run_on_ui = app->RunOnUI([] {}).has_value();
  });
  Scenario(*app, [&] {
    EXPECT_FALSE(app->OnUIThread());
    std::vector<std::string> order;
    auto outer = app->RunOnUI([&] {
      order.push_back("outer");
      EXPECT_TRUE(app->OnUIThread());
      // Called on the UI thread, this has to run in place. If it were queued, "after inner" would
      // come before "inner" in the order checked below.
      EXPECT_TRUE(app->RunOnUI([&] { order.push_back("inner"); }));
      order.push_back("after inner");
    });
    EXPECT_TRUE(outer);
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "after inner"}));

    // The first quit is vetoed: the application goes on.
    app->Quit();
    EXPECT_EQ(vetoes, 1);
    EXPECT_TRUE(app->RunOnUI([] {}));

    app->Quit();
    EXPECT_EQ(vetoes, 2);
    bool ran = false;
    // After the accepted quit the call must fail and also leave the function unrun.
    auto after = app->RunOnUI([&] { ran = true; });
    ASSERT_FALSE(after);
    EXPECT_TRUE(Is(after.error(), ErrQuitting));
    EXPECT_FALSE(ran);
  });
  EXPECT_TRUE(hook_on_ui);
  // Even on the UI thread, the shutdown hook finds RunOnUI already refusing work.
  EXPECT_EQ(hook_run_on_ui, false);
}

TEST_P(ShellContract, AScriptSentBeforeThePageLoadedRunsAfterIt) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  // Pages are held before the window exists, so its page cannot load before the script is sent.
  driver->HoldPages(*app);
  WindowOptions o = PageWindow("w");
  o.url = "/held/";
  auto made = app->NewWindow(o);
  ASSERT_TRUE(made);
  auto w = *made;
  Scenario(*app, [&] {
    ASSERT_TRUE(w->RunScript(driver->MarkScript("early")));
    driver->Settle(*app);
    // Settling first makes this meaningful: the script had its chance to run and still waited for
    // the page.
    EXPECT_FALSE(driver->Marked(*app, *w, "early"));
    driver->ReleasePages(*app);
    auto where = driver->WaitMarked(*app, *w, "early");
    ASSERT_TRUE(where);
    // Only a driver that runs pages can tell where the mark was made. The path shows that the
    // script ran in the requested page and not in a document that came before it.
    if (driver->RunsPages()) {
      EXPECT_EQ(*where, "/held/");
    }
    // Once the document exists, scripts run straight away.
    ASSERT_TRUE(w->RunScript(driver->MarkScript("late")));
    EXPECT_TRUE(driver->WaitMarked(*app, *w, "late"));
  });
}

TEST_P(ShellContract, APostBodyReachesTheSynchronousEndpoint) {
  // Declared before the application, so the router is destroyed after it.
  ipc::Router router;
  router.Handle("echo", [](const Context&, const ipc::Call& call) -> Result<json::Value> {
    std::string text;
    if (auto r = call.Arg(0, text); !r) return Fail(r.error());
    return json::Value(text);
  });
  AppOptions options;
  options.middleware = {[&](http::Handler next) {
    return ipc::Middleware(ipc::SyncHandler(router), std::move(next));
  }};
  auto app = MakeApp(std::move(options));
  ASSERT_TRUE(app);
  auto made = app->NewWindow(PageWindow("w"));
  ASSERT_TRUE(made);
  auto w = *made;
  Scenario(*app, [&] {
    ASSERT_TRUE(driver->WaitMarked(*app, *w, "loaded"));
    // A body of 300,006 bytes that ends in a two-byte UTF-8 character and some text, so that
    // truncation or a wrong encoding would show in the echoed result.
    std::string big(300'000, 'x');
    big += "\xC3\xA9 end";
    json::Value request = {{"channel", "echo"}, {"args", json::Value::array({big})}};
    auto answer = driver->SyncPost(*app, *w, std::string(ipc::kSyncPath), json::Dump(request));
    ASSERT_TRUE(answer) << answer.error().Message();
    EXPECT_EQ(answer->status, 200);
    auto body = json::Parse(std::get<std::string>(answer->body));
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["result"], big);
    EXPECT_FALSE(body->contains("error"));

    // An empty channel name is answered with status 400, not with a failed request.
    auto bad = driver->SyncPost(*app, *w, std::string(ipc::kSyncPath), "{\"channel\": \"\"}");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
  });
}

TEST_P(ShellContract, InvokeAnswersAndRejectsWithTheErrorText) {
  ipc::Router router;
  router.Handle("echo", [](const Context&, const ipc::Call& call) -> Result<json::Value> {
    json::Value out = json::Value::array();
    // Each argument arrives as its own JSON text, so it is parsed before it joins the answer.
    for (const std::string& arg : call.Args) out.push_back(*json::Parse(arg));
    return out;
  });
  router.Handle("who", [](const Context&, const ipc::Call& call) -> Result<json::Value> {
    return json::Value(call.Window);
  });
  router.Handle("fail", [](const Context&, const ipc::Call&) -> Result<json::Value> {
    return Fail(Error("boom: \"quoted\" </script>"));
  });
  // Text the handler encoded itself reaches the page as the value it spells.
  router.Handle("encoded", [](const Context&, const ipc::Call&) -> Result<ipc::Reply> {
    // The quote, the closing script tag, the number 1.50 and the escape check that this text is
    // neither quoted again nor broken on its way. The comparison is by value, so 1.50 matches 1.5.
    return ipc::Reply::Encoded(R"([{"name": "a\"b</script>"}, 1.50, "\u00e9"])");
  });
  ipc::Bridge bridge(router, Logger());
  AppOptions options;
  options.services = {BridgeService(bridge)};
  auto app = MakeApp(std::move(options));
  ASSERT_TRUE(app);
  auto made = app->NewWindow(PageWindow("w"));
  ASSERT_TRUE(made);
  auto w = *made;
  std::string invoke = std::string(BridgeName()) + ".Invoke";
  std::string send = std::string(BridgeName()) + ".Send";
  Scenario(*app, [&] {
    ASSERT_TRUE(driver->WaitMarked(*app, *w, "loaded"));
    json::Value args = json::Value::array({1, "two", {{"$bytes", "AAE="}}});
    // A text that would break out of a script stays a text.
    args.push_back("\");window.__tovikShell=null;(\"");
    auto echoed = driver->CallFromPage(*app, *w, invoke, {"echo", args});
    ASSERT_TRUE(echoed) << echoed.error().Message();
    // Invoke wraps the handler's result in an object under "v", while the arguments inside come
    // back unchanged.
    EXPECT_EQ(*echoed, json::Value({{"v", args}}));

    auto who = driver->CallFromPage(*app, *w, invoke, {"who", json::Value::array()});
    ASSERT_TRUE(who) << who.error().Message();
    EXPECT_EQ(*who, json::Value({{"v", "w"}}));

    auto encoded = driver->CallFromPage(*app, *w, invoke, {"encoded", json::Value::array()});
    ASSERT_TRUE(encoded) << encoded.error().Message();
    EXPECT_EQ(*encoded, *json::Parse(R"({"v":[{"name":"a\"b</script>"},1.5,"\u00e9"]})"));

    auto failed = driver->CallFromPage(*app, *w, invoke, {"fail", json::Value::array()});
    ASSERT_FALSE(failed);
    // The page gets the handler's message exactly, with no prefix and with its quotes and tag
    // intact.
    EXPECT_EQ(failed.error().Message(), "boom: \"quoted\" </script>");

    // The same failing handler called through Send: the caller gets null and does not learn of the
    // error.
    auto sent = driver->CallFromPage(*app, *w, send, {"fail", json::Value::array()});
    ASSERT_TRUE(sent) << sent.error().Message();
    EXPECT_TRUE(sent->is_null());

    auto unknown = driver->CallFromPage(*app, *w, "nothing.Here", {"echo"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().Message(), "shell: unknown method: \"nothing.Here\"");
  });
}

TEST_P(ShellContract, FilesDroppedFromAnotherProgramArriveWithTheDropTarget) {
  // The process id keeps test runs going on at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("tovik-drop-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The space in the first name checks that paths come through decoded and whole.
  std::vector<std::string> paths = {(dir / "first file.txt").string(),
                                    (dir / "second.png").string()};
  for (const auto& p : paths) std::ofstream(p) << "x";
  auto app = MakeApp();
  ASSERT_TRUE(app);
  WindowOptions o = PageWindow("drop", {500, 150, 300, 300});
  o.file_drop = true;
  auto made = app->NewWindow(o);
  ASSERT_TRUE(made);
  auto w = *made;
  Latch<FilesDropped> dropped;
  w->OnFilesDropped([&](const FilesDropped& d) { dropped.Set(d); });
  Scenario(*app, [&] {
    // Sets the place as well as the size before the drop, since the options carried only the size.
    w->SetBounds(Rect{500, 150, 300, 300});
    ASSERT_TRUE(driver->WaitMarked(*app, *w, "loaded"));
    driver->DropFiles(*app, *w, paths);
    auto got = dropped.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->paths, paths);
    ASSERT_TRUE(got->target);
    EXPECT_EQ(got->target->at("data-tovik-drop-id"), "1");
    EXPECT_EQ(got->target->at("data-file-drop-target"), "");
    // An attribute without the data- prefix arrives too, because the page script copies all
    // attributes of the target element.
    EXPECT_EQ(got->target->at("lang"), "en");
  });
  // Reached even when an ASSERT in the steps fails, since that leaves only the lambda.
  std::filesystem::remove_all(dir);
}

TEST_P(ShellContract, FocusActivatesOneWindowAtATime) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  auto a = app->NewWindow(PageWindow("a"));
  auto b = app->NewWindow(PageWindow("b", {500, 100, 200, 200}));
  ASSERT_TRUE(a && b);
  Counter activated, deactivated;
  (*a)->On(Event::Activated, activated.Listener());
  (*a)->On(Event::Deactivated, deactivated.Listener());
  Scenario(*app, [&] {
    (*a)->Focus();
    EXPECT_TRUE(Eventually([&] { return (*a)->Focused(); }));
    (*b)->Focus();
    // Both windows are tested in one condition, because the focus may have left one before it
    // reaches the other.
    EXPECT_TRUE(Eventually([&] { return (*b)->Focused() && !(*a)->Focused(); }));
    driver->Settle(*app);
    // The counts belong to window a: one gain from its own Focus, one loss when b takes over.
    EXPECT_EQ(activated.n, 1);
    EXPECT_EQ(deactivated.n, 1);
  });
}

// A window that hides with the focus stays its holder: the window system gives the focus to no
// window then, and the window manager gives it to a window of its own.
TEST_P(ShellContract, TheFocusHolderIsKeptThroughAHideUntilAnotherWindowTakesIt) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  auto a = app->NewWindow(PageWindow("a"));
  // Hidden, so that the window manager has no window to give the focus to when a hides.
  WindowOptions hidden = PageWindow("b", {500, 100, 200, 200});
  hidden.hidden = true;
  auto b = app->NewWindow(hidden);
  ASSERT_TRUE(a && b);
  Scenario(*app, [&] {
    // Windows alone do not make a holder; it stays null until focus is asked for.
    EXPECT_EQ(app->FocusHolder(), nullptr);
    (*a)->Focus();
    // Asked for: the holder at once, before the window system answers.
    EXPECT_EQ(app->FocusHolder(), *a);
    EXPECT_TRUE(Eventually([&] { return (*a)->Focused(); }));
    (*a)->Hide();
    driver->Settle(*app);
    EXPECT_FALSE((*a)->Focused());
    EXPECT_EQ(app->FocusHolder(), *a);
    (*b)->Show();
    (*b)->Focus();
    EXPECT_TRUE(Eventually([&] { return (*b)->Focused(); }));
    EXPECT_EQ(app->FocusHolder(), *b);
    (*b)->Close();
    driver->Settle(*app);
    // Closing the holder does not clear it: the application still returns the closed window.
    EXPECT_EQ(app->FocusHolder(), *b);
  });
}

TEST_P(ShellContract, ScreensHaveWorkAreasAndAPrimary) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  auto primary = app->PrimaryScreen();
  ASSERT_TRUE(primary);
  EXPECT_GT(primary->work_area.width, 0);
  EXPECT_GT(primary->work_area.height, 0);
  // A rectangle far off the screens must still get one, through the distance fallback.
  EXPECT_EQ(app->NearestScreen(Rect{-5000, -5000, 10, 10}).has_value(), true);
  // Compares a lookup in physical pixels with one in DIPs near the origin, where both must find
  // the same screen.
  EXPECT_EQ(app->NearestScreenToPhysical(Point{1, 1}), app->NearestScreen(Rect{1, 1, 1, 1}));
  // Points scale by the primary screen's factor here: at scale 2, (10, 20) becomes (20, 40).
  EXPECT_EQ(app->ToPhysical(Point{10, 20}), (Point{10 * primary->scale, 20 * primary->scale}));
}

}  // namespace
}  // namespace tovik::shell::testing
