// Windows and dialogs as the window manager and a user meet them (run under tests/with-display):
// the program's icon at the sizes panels pick from (on windows off the taskbar once shown), windows
// and dialogs stacked above an always-on-top one, and pickers that open in a real folder.
#include <gtk/gtk.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/gtk/testing/gtk_driver.hpp"

// After the test headers: Xlib's macros (None, Bool) would clash with them.
#include <gdk/gdkx.h>

namespace tovik::shell::testing {
namespace {

bool Viewable(uint64_t xid) {
  return RunProgram(
             {"sh", "-c", "xwininfo -id " + std::to_string(xid) + " | grep -q IsViewable"}) == 0;
}

// The sizes of the icon the window system has for window `xid`, as "W x H" lines.
std::string IconSizes(uint64_t xid) {
  return Output("xprop -id " + std::to_string(xid) +
                " _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr -d 'Icon()'");
}
// GDK leaves out the 256 px one: the property would pass X's request limit.
const std::string kAllSizes =
    " 16 x 16\n 22 x 22\n 24 x 24\n 32 x 32\n 48 x 48\n 64 x 64\n 128 x 128\n";

// The program's icon as its bytes: a 256 x 256 PNG.
std::string IconPNG() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 256, 256);
  gdk_pixbuf_fill(pixbuf, 0x0fa3ffff);
  gchar* bytes = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, "png", nullptr, nullptr);
  std::string png(bytes, size);
  g_free(bytes);
  g_object_unref(pixbuf);
  return png;
}

// What a window manager hears of window `xid`, on an X connection of its own: its maps and
// unmaps and the changes of its icon, in the order the window system made them.
class WindowWatch {
 public:
  explicit WindowWatch(uint64_t xid) : display_(XOpenDisplay(nullptr)), xid_(xid) {
    icon_ = XInternAtom(display_, "_NET_WM_ICON", False);
    XSelectInput(display_, xid_, StructureNotifyMask | PropertyChangeMask);
    XSync(display_, False);
  }
  ~WindowWatch() { XCloseDisplay(display_); }
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // "map", "unmap", "icon" (set) and "no icon" (deleted), as they came so far. An icon set right
  // before a map is the window manager's own, put on a window that comes without one: left out.
  std::vector<std::string> Heard() {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == MapNotify && e.xmap.window == xid_) {
        if (!heard_.empty() && heard_.back() == "icon") heard_.pop_back();
        heard_.push_back("map");
      }
      if (e.type == UnmapNotify && e.xunmap.window == xid_) heard_.push_back("unmap");
      if (e.type == PropertyNotify && e.xproperty.atom == icon_) {
        heard_.push_back(e.xproperty.state == PropertyNewValue ? "icon" : "no icon");
      }
    }
    return heard_;
  }

 private:
  Display* display_;
  ::Window xid_;
  Atom icon_;
  std::vector<std::string> heard_;
};

uint64_t Xid(GtkWidget* widget) {
  GdkWindow* native = gtk_widget_get_window(widget);
  return native != nullptr ? gdk_x11_window_get_xid(native) : 0;
}

// The mapped dialog of the application, on the UI thread; null while there is none.
GtkWidget* ShownDialog() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(all);
  return found;
}

// Waits for the dialog to be shown with the keyboard and gives its X window.
uint64_t AwaitDialog(App& app) {
  uint64_t xid = 0;
  bool active = false;
  Eventually([&] {
    (void)app.RunOnUI([&] {
      GtkWidget* d = ShownDialog();
      xid = d != nullptr ? Xid(d) : 0;
      active = d != nullptr && gtk_window_is_active(GTK_WINDOW(d));
    });
    return xid != 0 && active && Viewable(xid);
  });
  return xid;
}

TEST(GtkWindows, EveryWindowAndDialogCarriesTheIconAtTheSizesPanelsPick) {
  GtkDriver driver;
  AppOptions options;
  options.icon = IconPNG();
  auto made = driver.NewApp(std::move(options));
  ASSERT_TRUE(made);
  auto& app = **made;
  auto window = app.NewWindow({.name = "w", .url = "/plain/", .width = 200, .height = 100});
  ASSERT_TRUE(window);
  Scenario(app, [&] {
    (*window)->Show();
    ASSERT_TRUE(Eventually([&] { return Viewable((*window)->NativeHandle()); }));
    EXPECT_EQ(IconSizes((*window)->NativeHandle()), kAllSizes);

    std::thread answer([&] {
      uint64_t dialog = AwaitDialog(app);
      ASSERT_NE(dialog, 0u);
      EXPECT_EQ(IconSizes(dialog), kAllSizes);
      RunProgram({"xdotool", "key", "Escape"});
    });
    (void)app.ShowMessage({.title = "Tovik", .message = "Remove all files?"});
    answer.join();
  });
}

// A window off the taskbar (the drop window, the popups) shows its icon nowhere while it maps, and
// the window manager reads the whole icon as it takes a window on: such a window maps without it
// and takes it once drawn, at each show.
TEST(GtkWindows, WindowsOffTheTaskbarMapWithoutTheIconAndTakeItOnceShown) {
  struct Case {
    bool taskbar;
    std::string hidden_icon;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {true, kAllSizes, {"map", "unmap", "map"}},
      {false, "", {"map", "icon", "unmap", "no icon", "map", "icon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taskbar ? "on the taskbar" : "off the taskbar");
    GtkDriver driver;
    AppOptions options;
    options.icon = IconPNG();
    auto made = driver.NewApp(std::move(options));
    ASSERT_TRUE(made);
    auto& app = **made;
    auto window = app.NewWindow({.name = "w",
                                 .url = "/plain/",
                                 .width = 200,
                                 .height = 100,
                                 .frameless = true,
                                 .hidden = true,
                                 .taskbar = c.taskbar});
    ASSERT_TRUE(window);
    const uint64_t xid = (*window)->NativeHandle();
    Scenario(app, [&] {
      EXPECT_EQ(IconSizes(xid), c.hidden_icon);
      WindowWatch watch(xid);
      (*window)->Show();
      ASSERT_TRUE(Eventually([&] { return Viewable(xid) && IconSizes(xid) == kAllSizes; }));
      (*window)->Hide();
      ASSERT_TRUE(Eventually([&] { return !Viewable(xid) && IconSizes(xid) == c.hidden_icon; }));
      (*window)->Show();
      ASSERT_TRUE(Eventually([&] { return Viewable(xid) && IconSizes(xid) == kAllSizes; }));
      EXPECT_TRUE(Eventually([&] { return watch.Heard() == c.heard; }))
          << ::testing::PrintToString(watch.Heard());
    });
  }
}

TEST(GtkWindows, WindowsAndDialogsMadeAboveAnAlwaysOnTopOneStayAboveItWhenItIsRaised) {
  GtkDriver driver;
  auto made = driver.NewApp({});
  ASSERT_TRUE(made);
  auto& app = **made;
  auto drop = app.NewWindow({.name = "drop",
                             .url = "/plain/",
                             .width = 300,
                             .height = 300,
                             .always_on_top = true,
                             .frameless = true});
  ASSERT_TRUE(drop);
  auto settings = app.NewWindow(
      {.name = "settings", .url = "/plain/", .width = 300, .height = 300, .above = "drop"});
  ASSERT_TRUE(settings);
  Scenario(app, [&] {
    (*drop)->SetPosition(100, 100);
    (*settings)->SetPosition(150, 150);
    (*drop)->Show();
    (*settings)->Show();
    (*settings)->Focus();
    ASSERT_TRUE(Eventually([&] { return Viewable((*settings)->NativeHandle()); }));
    // The drop window comes forward, as on a hotkey.
    (*drop)->Focus();
    ASSERT_TRUE(Eventually([&] { return (*drop)->Focused(); }));
    EXPECT_TRUE(Eventually([&] {
      return StackingPlace((*settings)->NativeHandle()) > StackingPlace((*drop)->NativeHandle());
    }));

    // A dialog without an owner, such as the tray's confirmations, stays above it too.
    std::thread user([&] {
      uint64_t dialog = AwaitDialog(app);
      ASSERT_NE(dialog, 0u);
      (*drop)->Focus();
      EXPECT_TRUE(Eventually(
          [&] { return StackingPlace(dialog) > StackingPlace((*drop)->NativeHandle()); }));
      // The keyboard went to the drop window: closed as by its close button.
      (void)app.RunOnUI(
          [] { gtk_dialog_response(GTK_DIALOG(ShownDialog()), GTK_RESPONSE_DELETE_EVENT); });
    });
    (void)app.ShowMessage({.title = "Tovik", .message = "Remove all files?"});
    user.join();
  });
}

TEST(GtkFileChooser, AFolderPickerOpensInItsFolderAndTakesATypedPath) {
  test::TempDir temp("picker");
  const std::string& dir = temp.path();
  std::filesystem::create_directory(dir + "/chosen");
  GtkDriver driver;
  auto made = driver.NewApp({});
  ASSERT_TRUE(made);
  auto& app = **made;
  struct Case {
    std::string folder;
    std::string opens_in;
  };
  Scenario(app, [&] {
    for (const Case& c :
         {Case{dir, dir}, Case{"", g_get_home_dir()}, Case{dir + "/gone", g_get_home_dir()}}) {
      std::string opened;
      std::thread user([&] {
        ASSERT_NE(AwaitDialog(app), 0u);
        (void)app.RunOnUI([&] {
          gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(ShownDialog()));
          if (folder != nullptr) opened = folder;
          g_free(folder);
        });
        // A typed path opens the location field; Enter chooses what it names.
        RunProgram({"xdotool", "type", "--delay", "20", dir + "/chosen/"});
        RunProgram({"xdotool", "key", "Return"});
      });
      auto chosen = app.ChooseFile({.title = "Move to", .folders = true, .folder = c.folder});
      user.join();
      EXPECT_EQ(opened, c.opens_in) << c.folder;
      ASSERT_TRUE(chosen) << chosen.error().Message();
      EXPECT_EQ(*chosen, dir + "/chosen") << c.folder;
    }
  });
}

}  // namespace
}  // namespace tovik::shell::testing
