// The built pages' client over the real WebKitGTK shell (run under tests/with-display): its
// synchronous request and an invoke through window.electronAPI reach the native handlers, and
// the invoke's answer reaches the page.
#include <mutex>
#include <thread>

#include "assets/file_set.hpp"
#include "ipc/bridge.hpp"
#include "ipc/router.hpp"
#include "ipc/sync.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/testing/contract.hpp"

namespace tovik::shell::testing {
namespace {

// What the page's calls brought to the native side.
struct Seen {
  // Guards the three fields below, which the handlers write while the test's second thread polls
  // them.
  std::mutex mu;
  int theme_requests = 0;
  // Stays empty until the handler has run, so a call that never came differs from one with wrong
  // arguments.
  std::optional<ipc::Call> set_theme;
  std::optional<std::vector<std::string>> reported;

  // Takes the lock anew for each poll, so `has` may read the fields directly and must not lock
  // `mu` itself. Between polls the handlers can get in.
  template <typename F>
  bool Eventually(F has) {
    return testing::Eventually([&] {
      std::lock_guard lock(mu);
      return has();
    });
  }
};

TEST(GtkPages, ThePageClientReachesNativeHandlersThroughTheShell) {
  auto pages = assets::Embedded();
  ASSERT_TRUE(pages) << pages.error().Message();

  Seen seen;
  ipc::Router router;
  // Declared before the application, `seen`, the router and the bridge are destroyed after it, so
  // the references held here stay good while it lives.
  router.Handle("get-theme", [&](const Context&, const ipc::Call&) -> Result<json::Value> {
    std::lock_guard lock(seen.mu);
    ++seen.theme_requests;
    return json::Value("light");
  });
  router.Handle("set-theme", [&](const Context&, const ipc::Call& call) -> Result<json::Value> {
    std::lock_guard lock(seen.mu);
    seen.set_theme = call;
    return json::Value({{"applied", "dark"}});
  });
  router.Handle("test-report", [&](const Context&, const ipc::Call& call) -> Result<json::Value> {
    std::lock_guard lock(seen.mu);
    seen.reported = call.Args;
    return json::Value(nullptr);
  });
  ASSERT_FALSE(router.Err());
  ipc::Bridge bridge(router, Logger());

  AppOptions options;
  options.services.push_back(BridgeService(bridge));
  options.pages = ipc::Middleware(ipc::SyncHandler(router), assets::PagesHandler(**pages));
  auto made = gtk::NewApp(std::move(options));
  ASSERT_TRUE(made) << made.error().Message();
  auto& app = **made;

  auto window = app.NewWindow({.name = "drop", .url = "/drop_window/"});
  ASSERT_TRUE(window) << window.error().Message();

  bool theme_asked = false;
  // Run occupies this thread until Quit, so the waiting is done on another one.
  std::thread steps([&] {
    // The client asks for the theme once window.electronAPI is in place.
    theme_asked = seen.Eventually([&] { return seen.theme_requests > 0; });
    if (theme_asked) {
      // JavaScript for a function that sends its argument back through the bridge as a second
      // call; that is how the test sees what the page received.
      std::string report = "(v) => window.__tovikShell.call(\"" + std::string(BridgeName()) +
                           ".Invoke\", \"test-report\", [v])";
      // A rejected promise is reported too, as "failed: ...", so it shows up in the last
      // comparison instead of as a timeout.
      std::string script = "window.electronAPI.setTheme(\"dark\", 2).then(" + report +
                           ", (e) => (" + report + ")(\"failed: \" + e));";
      EXPECT_TRUE((*window)->RunScript(script));
      EXPECT_TRUE(seen.Eventually([&] { return seen.reported.has_value(); }));
    }
    // Reached also when the theme was never asked for; without it Run would not return.
    app.Quit();
  });
  ASSERT_TRUE(app.Run());
  steps.join();

  std::lock_guard lock(seen.mu);
  EXPECT_TRUE(theme_asked);
  ASSERT_TRUE(seen.set_theme);
  EXPECT_EQ(seen.set_theme->Window, "drop");
  // Arguments arrive as JSON text, so the string keeps its quotes and the number 2 is "2".
  EXPECT_EQ(seen.set_theme->Args, (std::vector<std::string>{"\"dark\"", "2"}));
  EXPECT_EQ(seen.reported, (std::vector<std::string>{R"({"applied":"dark"})"}));
}

}  // namespace
}  // namespace tovik::shell::testing
