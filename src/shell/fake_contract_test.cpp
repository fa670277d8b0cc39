// The contract against the in-memory shell, and what only the fake offers.
#include <atomic>
#include <future>

#include "base/testing/eventually.hpp"
#include "base/testing/manual_clock.hpp"
#include "shell/emitter.hpp"
#include "shell/testing/contract.hpp"
#include "shell/testing/fake_app.hpp"

namespace tovik::shell::testing {
namespace {

// Adapts the in-memory application to the driver interface of the contract suite, so that each
// step a page or user would take becomes a direct call on the fake. The tests after the suite's
// instantiation make their own application with NewFake and play page, user and desktop
// themselves. Listeners and page handlers run on other threads, so checks wait through Eventually,
// a latch or a future before they read a result. The deadline test moves a manual clock instead of
// sleeping.
class FakeDriver : public Driver {
 public:
  Result<std::unique_ptr<App>> NewApp(AppOptions options) override {
    auto app = fake::App::New(std::move(options));
    if (!app) return Fail(app.error());
    // The caller deletes the fake through the base pointer, which App's virtual destructor allows.
    return std::unique_ptr<App>(std::move(*app));
  }
  bool RunsPages() const override { return false; }

  void HoldPages(App& app) override { Fake(app).HoldPageLoads(true); }
  void ReleasePages(App& app) override {
    Fake(app).HoldPageLoads(false);
    for (const auto& w : app.Windows()) Fake(app).LoadPage(w->Name());
  }
  // The script is nothing but a JavaScript comment, as no page runs it here; Marked looks for this
  // exact text among the scripts the fake recorded for the window.
  std::string MarkScript(const std::string& tag) const override { return "/*mark:" + tag + "*/"; }
  bool Marked(App& app, Window& window, const std::string& tag) override {
    for (const auto& script : Fake(app).Scripts(window.Name())) {
      if (script == MarkScript(tag)) return true;
    }
    return false;
  }
  std::optional<std::string> WaitMarked(App& app, Window& window, const std::string& tag) override {
    // The fake's page marks "loaded" once its document exists.
    if (tag == "loaded") {
      (void)app.RunOnUI([] {});
      // The result of RunOnUI is ignored, so this answers "" even when quitting has begun.
      return "";
    }
    // None means the mark didn't show up in time. A mark that did gives "", since no page ran that
    // could attach a value.
    if (!Eventually([&] { return Marked(app, window, tag); })) return std::nullopt;
    return "";
  }

  Result<json::Value> CallFromPage(App& app, Window& window, const std::string& full_name,
                                   const json::Value& args) override {
    return Fake(app).CallFromPage(window.Name(), full_name, args);
  }
  Result<http::Response> SyncPost(App& app, Window& window, const std::string& path,
                                  const std::string& body) override {
    http::Request request;
    request.method = "POST";
    request.path = path;
    request.body = body;
    request.headers.Set("Content-Type", "application/json");
    return Fake(app).Request(window.Name(), std::move(request));
  }

  void UserClose(App& app, Window& window) override { Fake(app).UserClose(window.Name()); }
  // No window system keeps bounds of its own here, so the window's record is the answer.
  Rect SystemBounds(App&, Window& window) override { return window.Bounds(); }
  // The UI thread comes first because its work may report events. The function posted next runs
  // after the listeners of those events, so when the latch opens both threads have caught up with
  // what came before.
  void Settle(App& app) override {
    (void)app.RunOnUI([] {});
    Latch latch;
    app.PostEvent([&] { latch.Open(); });
    latch.Wait();
  }
  void DropFiles(App& app, Window& window, const std::vector<std::string>& paths) override {
    // What the test page's run-time finds under the drop point.
    Fake(app).Drop(window.Name(), paths, Point{150, 150},
                   std::map<std::string, std::string>{
                       {"lang", "en"}, {"data-file-drop-target", ""}, {"data-tovik-drop-id", "1"}});
  }

 private:
  struct Latch {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void Open() {
      std::lock_guard lock(mu);
      open = true;
      // Notified with the lock held: the latch lives on the waiter's stack, and the waiter can't
      // return from Wait and destroy it until this lock is released.
      cv.notify_all();
    }
    void Wait() {
      std::unique_lock lock(mu);
      // The predicate also covers an Open that came before Wait, whose notification would
      // otherwise be lost.
      cv.wait(lock, [&] { return open; });
    }
  };
  // The cast is unchecked, so only applications made by NewApp above may be passed in.
  static fake::App& Fake(App& app) { return static_cast<fake::App&>(app); }
};

INSTANTIATE_TEST_SUITE_P(Fake, ShellContract,
                         ::testing::Values(Backend{"Fake",
                                                   [] { return std::make_unique<FakeDriver>(); }}),
                         BackendName);

std::unique_ptr<fake::App> NewFake(AppOptions options = {}) {
  auto app = fake::App::New(std::move(options));
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(app);
  return std::move(*app);
}

TEST(FakeShell, TheEmitterSendsToOneWindowOrAllOfThemAsEventMessages) {
  auto app = NewFake();
  ASSERT_TRUE(app->NewWindow(WindowOptions{.name = "a"}));
  ASSERT_TRUE(app->NewWindow(WindowOptions{.name = "b"}));
  ShellEmitter emitter(*app);
  EXPECT_TRUE(emitter.Send("nowhere", "lost", {}));
  EXPECT_TRUE(emitter.Send("a", "one", {json::Value(1), json::Value("x")}));
  EXPECT_TRUE(emitter.Broadcast("all", {}));
  // Window "a" gets its own event and then the broadcast, in the order sent. An event without
  // arguments carries an empty array, not null, and the one sent to "nowhere" leaves no trace in
  // either window.
  EXPECT_EQ(app->Events("a"),
            (std::vector<json::Value>{{{"c", "one"}, {"a", {1, "x"}}},
                                      {{"c", "all"}, {"a", json::Value::array()}}}));
  EXPECT_EQ(app->Events("b"),
            (std::vector<json::Value>{{{"c", "all"}, {"a", json::Value::array()}}}));
}

TEST(FakeShell, AWindowWithoutFileDropReportsNoDrops) {
  auto app = NewFake();
  auto w = app->NewWindow(WindowOptions{.name = "w"});
  ASSERT_TRUE(w);
  std::atomic<int> drops = 0;
  (*w)->OnFilesDropped([&](const FilesDropped&) { ++drops; });
  app->Drop("w", {"/tmp/a"}, Point{1, 1}, std::nullopt);
  std::atomic<bool> flushed = false;
  // Posted after the drop, so a listener call for that drop would have run before this flag is
  // set. Without it, a count of zero could merely mean that the event thread hadn't got there yet.
  app->PostEvent([&] { flushed = true; });
  ASSERT_TRUE(Eventually([&] { return flushed.load(); }));
  EXPECT_EQ(drops, 0);
}

TEST(FakeShell, DialogsWaitForTheirAnswerAndRefuseTheUIThread) {
  auto app = NewFake();
  // Picks the last button: with two buttons the index is 2 - 1 = 1, "Cancel".
  app->AnswerMessages([](const MessageDialog& d) { return d.buttons.size() - 1; });
  auto chosen = app->ShowMessage(MessageDialog{.title = "Tovik",
                                               .message = "Remove all files?",
                                               .buttons = {"Clear", "Cancel"},
                                               .default_button = 1,
                                               .cancel_button = 1});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, 1);
  ASSERT_EQ(app->MessagesShown().size(), 1u);
  EXPECT_EQ(app->MessagesShown()[0].message, "Remove all files?");

  // No answer was set up for file dialogs, and the fake then acts as if the user had cancelled: a
  // success with an empty path, not an error.
  auto cancelled = app->ChooseFile(FileDialog{.title = "Copy to", .folders = true});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "");

  auto bad = app->ShowMessage(MessageDialog{.buttons = {}});
  EXPECT_FALSE(bad);

  // Starts as a success, so the check below fails unless the call on the UI thread really stored
  // an error. RunOnUI itself succeeds; it is the dialog that is refused, since waiting there would
  // block the thread that has to answer.
  Result<int> on_ui = 0;
  ASSERT_TRUE(app->RunOnUI([&] { on_ui = app->ShowMessage(MessageDialog{}); }));
  ASSERT_FALSE(on_ui);
  EXPECT_TRUE(Is(on_ui.error(), ErrDialogOnUIThread));
}

TEST(FakeShell, TrayClicksAndItemsRunOnTheEventThread) {
  auto app = NewFake();
  std::atomic<int> clicks = 0, shows = 0;
  ASSERT_TRUE(app->SetTray(TrayOptions{.tooltip = "Tovik",
                                       .on_click = [&] { ++clicks; },
                                       .menu = {{"Show App", [&] { ++shows; }}}}));
  app->ClickTray();
  // The return value only tells whether the menu has such an item. Its callback runs later on
  // another thread, hence the atomic counters and the polling.
  EXPECT_TRUE(app->ChooseTrayItem("Show App"));
  EXPECT_FALSE(app->ChooseTrayItem("Nothing"));
  EXPECT_TRUE(Eventually([&] { return clicks == 1 && shows == 1; }));
  EXPECT_EQ(app->Tray()->tooltip, "Tovik");
}

TEST(FakeShell, APageRequestAnswersTheRuntimeAndTimesOut) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> slow_began = false;
  auto clock = std::make_shared<ManualClock>();
  AppOptions options;
  options.request_deadline = std::chrono::milliseconds(100);
  options.clock = clock;
  options.pages = [&](const http::Request& r) {
    if (r.path == "/slow") {
      // Set before blocking, so the test knows the request is inside the handler when it starts to
      // move the clock.
      slow_began = true;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
    }
    return http::Response::Text(200, r.path);
  };
  auto app = NewFake(std::move(options));
  ASSERT_TRUE(app->NewWindow(WindowOptions{.name = "w"}));

  // The pages handler would echo the path; getting JavaScript instead shows that the request was
  // answered before reaching it.
  auto runtime = app->Request("w", http::Request{.method = "GET", .path = "/__tovik/shell.js"});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->headers.Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_NE(std::get<std::string>(runtime->body).find("__tovikShell"), std::string::npos);

  auto page = app->Request("w", http::Request{.method = "GET", .path = "/a/"});
  ASSERT_TRUE(page);
  EXPECT_EQ(std::get<std::string>(page->body), "/a/");

  // Request blocks until it is answered, so it needs a thread of its own while this one advances
  // the clock.
  auto answer = std::async(std::launch::async, [&] {
    return app->Request("w", http::Request{.method = "GET", .path = "/slow"});
  });
  // Its deadline is armed before its handler runs.
  ASSERT_TRUE(test::Eventually([&] { return slow_began.load(); }));
  // The deadline is 100 ms: after 99 the request must still be waiting, and 1 more brings the 504.
  // Waiting for zero seconds only peeks at the future.
  clock->Advance(std::chrono::milliseconds(99));
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock->Advance(std::chrono::milliseconds(1));
  auto slow = answer.get();
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->status, 504);
  {
    // The 504 answered the page but left the handler blocked on its worker. It must be let go
    // before the application is destroyed, which otherwise waits for it. The mutex, condition and
    // flag it uses are declared before the application, so they outlive it.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
}

}  // namespace
}  // namespace tovik::shell::testing
