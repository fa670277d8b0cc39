// The contract against GTK and WebKitGTK on a real X display (run under tests/with-display),
// with what only the GTK shell has: transparency under a compositor, dialogs, the tray.
#include <gtk/gtk.h>

#include <array>
#include <atomic>
#include <thread>

#include "shell/gtk/internal.hpp"
#include "shell/gtk/testing/gtk_driver.hpp"

// fontconfig and JavaScriptCore keep caches for the life of the process; libdbus keeps the
// session connection GTK's accessibility bridge opens, when it got to open it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:*libfontconfig.so*\nleak:*libjavascriptcoregtk-4.1.so*\nleak:*libdbus-1.so*\n";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace tovik::shell::testing {
namespace {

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

// An opaque window shows its background colour from its first frame, while its page has not come
// yet, also when its page is drawn with the GPU.
TEST(GtkShell, AnOpaqueWindowShowsItsBackgroundColourBeforeItsPage) {
  GtkDriver driver;
  auto made = driver.NewApp({});
  ASSERT_TRUE(made);
  auto& app = **made;
  driver.HoldPages(app);
  WindowOptions o;
  o.name = "editor";
  o.url = "/held/";
  o.width = 300;
  o.height = 200;
  o.frameless = true;
  o.transparent = false;
  o.accelerated = true;
  o.background = Color{0x1C, 0x1C, 0x1E, 0xFF};
  auto window = app.NewWindow(o);
  ASSERT_TRUE(window);
  (*window)->SetPosition(100, 100);
  (*window)->Show();

  std::array<int, 3> seen{};
  std::thread steps([&] {
    EXPECT_TRUE(Eventually([&] {
      (void)app.RunOnUI([&] { seen = ScreenPixel(250, 200); });
      return seen == std::array<int, 3>{0x1C, 0x1C, 0x1E};
    })) << seen[0]
        << "," << seen[1] << "," << seen[2];
    driver.ReleasePages(app);
    app.Quit();
  });
  ASSERT_TRUE(app.Run());
  steps.join();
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

TEST(GtkShell, ALoneSurrogateInACallArrivesAsTheReplacementCharacter) {
  GtkDriver driver;
  AppOptions options;
  Service echo{"echo", {}};
  echo.methods["Echo"] = [](const Context&, const json::Value& args) -> Result<json::Value> {
    return args;
  };
  options.services = {echo};
  auto made = driver.NewApp(std::move(options));
  ASSERT_TRUE(made);
  auto& app = **made;
  auto window = app.NewWindow(WindowOptions{.name = "w", .url = "/plain/"});
  ASSERT_TRUE(window);
  Result<json::Value> answer = json::Value();
  Scenario(app, [&] {
    ASSERT_TRUE(driver.WaitMarked(app, **window, "loaded"));
    answer = driver.CallFromPageScript(**window, "echo.Echo", R"(["a\ud800b", "\udc00"])");
  });
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(*answer, (json::Value{"a\xef\xbf\xbd"
                                  "b",
                                  "\xef\xbf\xbd"}));
}

TEST(GtkShell, APageWhoseWebProcessKeepsEndingGivesWayToAnErrorPage) {
  GtkDriver driver;
  auto sink = std::make_shared<MemoryLogSink>();
  AppOptions options;
  options.log = Logger({sink});
  auto made = driver.NewApp(std::move(options));
  ASSERT_TRUE(made);
  auto& app = **made;
  auto window = app.NewWindow(WindowOptions{.name = "w", .url = "/plain/"});
  ASSERT_TRUE(window);
  std::atomic<int> reloads = 0;
  (*window)->On(Event::Reloaded, [&] { ++reloads; });
  auto* web = dynamic_cast<gtk::WebWindow*>(window->get());
  ASSERT_NE(web, nullptr);
  auto logged = [&](std::string_view text) {
    for (const auto& line : sink->Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  Scenario(app, [&] {
    ASSERT_TRUE(driver.WaitMarked(app, **window, "loaded"));
    // The first three ends within a minute reload the page, which runs scripts again.
    for (int i = 1; i <= 3; ++i) {
      (void)app.RunOnUI([&] { webkit_web_view_terminate_web_process(web->View()); });
      // Scripts sent once the end is known wait for the reloaded page.
      ASSERT_TRUE(Eventually([&] { return reloads == i; }));
      std::string tag = "again-" + std::to_string(i);
      ASSERT_TRUE((*window)->RunScript(driver.MarkScript(tag)));
      ASSERT_TRUE(driver.WaitMarked(app, **window, tag)) << tag;
    }
    (void)app.RunOnUI([&] { webkit_web_view_terminate_web_process(web->View()); });
    EXPECT_TRUE(Eventually([&] { return logged("showing an error page instead of reloading"); }));
    driver.Settle(app);
  });
  EXPECT_EQ(reloads, 4);
  EXPECT_TRUE(logged("level=ERROR"));
  int reloaded = 0;
  for (const auto& line : sink->Lines()) {
    if (line.find("web process ended; reloading the page") != std::string::npos) ++reloaded;
  }
  EXPECT_EQ(reloaded, 3);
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
