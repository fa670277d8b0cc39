// The tray icon as a panel on the session bus sees it (run under tests/with-display, which gives
// the test a session bus of its own): registration with the watcher, the item's properties, the
// menu's layout, clicks on the icon and on menu items, and registering again with a new watcher.
#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/gtk/internal.hpp"
#include "shell/gtk/testing/gtk_driver.hpp"

namespace tovik::shell::testing {
namespace {

constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

// A value in GVariant's text form.
std::string Printed(GVariant* value, bool types = false) {
  gchar* text = g_variant_print(value, types);
  std::string printed = text;
  g_free(text);
  return printed;
}

// A StatusNotifier watcher and panel of the test's own, on a private connection to the session
// bus and a thread of its own: it owns the watcher's name, records the items that register and
// the signals items send, and calls items as a panel does. Ending it drops the watcher's name.
class Panel {
 public:
  Panel() {
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
    thread_ = std::thread([&] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      loop_ = g_main_loop_new(context, FALSE);
      gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      bus_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&Panel::OnRegister, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      for (const char* interface : {"org.kde.StatusNotifierItem", "com.canonical.dbusmenu"}) {
        g_dbus_connection_signal_subscribe(bus_, nullptr, interface, nullptr, nullptr, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &Panel::OnSignal, this,
                                           nullptr);
      }
      // An earlier panel's name is free once the bus has seen it go.
      owner_ = Eventually([&] {
        GVariant* r = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 got = 0;
        if (r != nullptr) g_variant_get(r, "(u)", &got);
        if (r != nullptr) g_variant_unref(r);
        return got == 1;
      });
      {
        std::lock_guard lock(mu);
        ready = true;
      }
      cv.notify_all();
      g_main_loop_run(loop_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ready; });
  }
  ~Panel() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  bool Owner() const { return owner_; }
  // The bus names the items registered with, in order.
  std::vector<std::string> Items() {
    std::lock_guard lock(mu_);
    return items_;
  }
  std::vector<std::string> Signals() {
    std::lock_guard lock(mu_);
    return signals_;
  }
  // Waits for the first item to register and returns its bus name.
  std::string AwaitItem() {
    if (!Eventually([&] { return !Items().empty(); })) return "";
    return Items()[0];
  }

  // Calls `method` of an item's object; the reply, or the error's text.
  struct Reply {
    GVariant* value = nullptr;
    std::string error;
    ~Reply() {
      if (value != nullptr) g_variant_unref(value);
    }
  };
  std::unique_ptr<Reply> Call(const std::string& service, const char* path, const char* interface,
                              const char* method, GVariant* args) {
    auto reply = std::make_unique<Reply>();
    GError* error = nullptr;
    reply->value =
        g_dbus_connection_call_sync(bus_, service.c_str(), path, interface, method, args, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error != nullptr) {
      reply->error = error->message;
      g_error_free(error);
    }
    return reply;
  }
  std::unique_ptr<Reply> Item(const std::string& service, const char* method, GVariant* args) {
    return Call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, args);
  }
  std::unique_ptr<Reply> Menu(const std::string& service, const char* method, GVariant* args) {
    return Call(service, "/MenuBar", "com.canonical.dbusmenu", method, args);
  }
  // Reads one property of the item; null when it has none.
  GVariant* Property(const std::string& service, const char* name) {
    auto got = Call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (got->value == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(got->value, "(v)", &value);
    return value;
  }
  std::string StringProperty(const std::string& service, const char* name) {
    GVariant* value = Property(service, name);
    if (value == nullptr) return "<none>";
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(value, nullptr)
                           : Printed(value, true);
    g_variant_unref(value);
    return text;
  }

  struct Layout {
    guint32 revision = 0;
    std::vector<std::pair<int, std::string>> items;  // id and label, in order
  };
  std::optional<Layout> MenuLayout(const std::string& service) {
    auto got =
        Menu(service, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (got->value == nullptr) return std::nullopt;
    Layout layout;
    GVariant* root = nullptr;
    g_variant_get(got->value, "(u@(ia{sv}av))", &layout.revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
      const gchar* label = "";
      g_variant_lookup(props, "label", "&s", &label);
      layout.items.emplace_back(id, label);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return layout;
  }

 private:
  static void OnRegister(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                         const gchar*, GVariant* params, GDBusMethodInvocation* call,
                         gpointer self) {
    auto* panel = static_cast<Panel*>(self);
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    {
      std::lock_guard lock(panel->mu_);
      // An item that gives its path is named by its sender.
      panel->items_.emplace_back(service[0] == '/' ? sender : service);
    }
    g_dbus_method_invocation_return_value(call, nullptr);
  }
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* signal, GVariant*, gpointer self) {
    auto* panel = static_cast<Panel*>(self);
    std::lock_guard lock(panel->mu_);
    panel->signals_.emplace_back(signal);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  bool owner_ = false;
  std::mutex mu_;
  std::vector<std::string> items_;
  std::vector<std::string> signals_;
};

// What the tray's actions did, as the event thread ran them.
struct Actions {
  std::atomic<int> clicks = 0;
  std::mutex mu;
  std::vector<std::string> chosen;

  TrayOptions Tray(std::string icon, std::vector<std::string> labels) {
    TrayOptions tray{.icon = std::move(icon), .tooltip = "Tovik", .on_click = [this] { ++clicks; }};
    for (const std::string& label : labels) {
      tray.menu.push_back({label, [this, label] {
                             std::lock_guard lock(mu);
                             chosen.push_back(label);
                           }});
    }
    return tray;
  }
  std::vector<std::string> Chosen() {
    std::lock_guard lock(mu);
    return chosen;
  }
};

// A PNG of two pixels: opaque red, then half-transparent blue.
std::string TwoPixelIcon() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
  guchar* p = gdk_pixbuf_get_pixels(pixbuf);
  const guchar pixels[] = {255, 0, 0, 255, 0, 0, 255, 128};
  std::copy(std::begin(pixels), std::end(pixels), p);
  gchar* png = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr);
  std::string bytes(png, size);
  g_free(png);
  g_object_unref(pixbuf);
  return bytes;
}

int IdOf(const Panel::Layout& layout, const std::string& label) {
  for (const auto& [id, text] : layout.items) {
    if (text == label) return id;
  }
  return -1;
}

TEST(GtkTray, ThePanelSeesTheItemItsMenuAndItsClicks) {
  Panel panel;
  ASSERT_TRUE(panel.Owner()) << "the StatusNotifier watcher's name is taken";
  GtkDriver driver;
  auto made = driver.NewApp({});
  ASSERT_TRUE(made);
  auto& app = **made;
  Actions actions;
  ASSERT_TRUE(app.SetTray(actions.Tray(TwoPixelIcon(), {"Show App", "Quit"})));

  Scenario(app, [&] {
    std::string item = panel.AwaitItem();
    ASSERT_FALSE(item.empty()) << "the item did not register";
    EXPECT_TRUE(item.starts_with("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"))
        << item;

    // What the panel shows.
    struct Case {
      const char* property;
      std::string want;
    };
    for (const Case& c : std::vector<Case>{{"Id", "Tovik"},
                                           {"Title", "Tovik"},
                                           {"Category", "ApplicationStatus"},
                                           {"Status", "Active"},
                                           {"IconName", ""},
                                           {"ItemIsMenu", "false"},
                                           {"Menu", "/MenuBar"},
                                           {"ToolTip", "('', @a(iiay) [], 'Tovik', '')"}}) {
      EXPECT_EQ(panel.StringProperty(item, c.property), c.want) << c.property;
    }
    GVariant* pixmaps = panel.Property(item, "IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* argb = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &argb);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    gsize n = 0;
    const auto* bytes = static_cast<const guchar*>(g_variant_get_fixed_array(argb, &n, 1));
    EXPECT_EQ(std::vector<guchar>(bytes, bytes + n),
              (std::vector<guchar>{255, 255, 0, 0, 128, 0, 0, 255}));
    g_variant_unref(argb);
    g_variant_unref(pixmaps);

    // The menu in its order; a click on an item runs its action, other events nothing.
    auto layout = panel.MenuLayout(item);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->items.size(), 2u);
    EXPECT_EQ(layout->items[0].second, "Show App");
    EXPECT_EQ(layout->items[1].second, "Quit");
    int show = IdOf(*layout, "Show App");
    int quit = IdOf(*layout, "Quit");
    auto label = panel.Menu(item, "GetProperty", g_variant_new("(is)", show, "label"));
    ASSERT_NE(label->value, nullptr) << label->error;
    EXPECT_EQ(Printed(label->value), "(<'Show App'>,)");
    auto group = panel.Menu(
        item, "GetGroupProperties",
        g_variant_new("(@ai@as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &quit, 1, 4),
                      g_variant_new_strv(nullptr, 0)));
    ASSERT_NE(group->value, nullptr) << group->error;
    EXPECT_EQ(Printed(group->value), "([(" + std::to_string(quit) + ", {'label': <'Quit'>})],)");
    auto shown = panel.Menu(item, "AboutToShow", g_variant_new("(i)", 0));
    EXPECT_NE(shown->value, nullptr) << shown->error;

    EXPECT_NE(panel
                  .Menu(item, "Event",
                        g_variant_new("(isvu)", show, "hovered", g_variant_new_int32(0), 0u))
                  ->value,
              nullptr);
    auto clicked = panel.Menu(item, "Event",
                              g_variant_new("(isvu)", quit, "clicked", g_variant_new_int32(0), 0u));
    EXPECT_NE(clicked->value, nullptr) << clicked->error;
    auto unknown = panel.Menu(item, "Event",
                              g_variant_new("(isvu)", 99, "clicked", g_variant_new_int32(0), 0u));
    EXPECT_EQ(unknown->value, nullptr) << "an unknown item was clicked";
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    g_variant_builder_add(&events, "(isvu)", show, "clicked", g_variant_new_int32(0), 0u);
    g_variant_builder_add(&events, "(isvu)", 42, "clicked", g_variant_new_int32(0), 0u);
    auto both = panel.Menu(item, "EventGroup", g_variant_new("(a(isvu))", &events));
    ASSERT_NE(both->value, nullptr) << both->error;
    EXPECT_EQ(Printed(both->value), "([42],)");

    // The icon's primary click runs the click; a secondary click and scrolling do nothing. The
    // second primary click comes after them, so once it has run they would have too.
    EXPECT_NE(panel.Item(item, "Activate", g_variant_new("(ii)", 10, 10))->value, nullptr);
    EXPECT_NE(panel.Item(item, "SecondaryActivate", g_variant_new("(ii)", 10, 10))->value, nullptr);
    EXPECT_NE(panel.Item(item, "Scroll", g_variant_new("(is)", 1, "vertical"))->value, nullptr);
    EXPECT_NE(panel.Item(item, "Activate", g_variant_new("(ii)", 10, 10))->value, nullptr);
    EXPECT_TRUE(Eventually([&] { return actions.clicks == 2; })) << actions.clicks;
    EXPECT_EQ(actions.Chosen(), (std::vector<std::string>{"Quit", "Show App"}));

    // A new menu and no icon: the panel is told and reads them; the item stays registered.
    ASSERT_TRUE(app.SetTray(actions.Tray("", {"Show App", "Keep_going", "Quit"})));
    EXPECT_TRUE(Eventually([&] {
      auto s = panel.Signals();
      return std::find(s.begin(), s.end(), "LayoutUpdated") != s.end() &&
             std::find(s.begin(), s.end(), "NewIcon") != s.end();
    }));
    auto relaid = panel.MenuLayout(item);
    ASSERT_TRUE(relaid);
    EXPECT_GT(relaid->revision, layout->revision);
    ASSERT_EQ(relaid->items.size(), 3u);
    // An underscore is text, not the mark of an access key.
    EXPECT_EQ(relaid->items[1].second, "Keep__going");
    EXPECT_EQ(panel.StringProperty(item, "IconName"), "application-x-executable");
    EXPECT_EQ(panel.StringProperty(item, "IconPixmap"), "@a(iiay) []");
    EXPECT_NE(panel
                  .Menu(item, "Event",
                        g_variant_new("(isvu)", IdOf(*relaid, "Keep__going"), "clicked",
                                      g_variant_new_int32(0), 0u))
                  ->value,
              nullptr);
    EXPECT_TRUE(Eventually([&] { return actions.Chosen().size() == 3; }));
    EXPECT_EQ(actions.Chosen().back(), "Keep_going");
    EXPECT_EQ(panel.Items().size(), 1u);
  });
}

TEST(GtkTray, TheItemRegistersWithEachWatcherThatComes) {
  GtkDriver driver;
  {
    // An application that ends before the bus answered its tray leaves the bus to the next.
    auto gone = driver.NewApp({});
    ASSERT_TRUE(gone);
    ASSERT_TRUE((*gone)->SetTray(TrayOptions{.tooltip = "Tovik"}));
  }
  auto made = driver.NewApp({});
  ASSERT_TRUE(made);
  auto& app = **made;
  Actions actions;
  ASSERT_TRUE(app.SetTray(actions.Tray("", {"Show App"})));

  Scenario(app, [&] {
    std::string first;
    {
      // A watcher that comes after the tray was made.
      Panel panel;
      ASSERT_TRUE(panel.Owner()) << "the StatusNotifier watcher's name is taken";
      first = panel.AwaitItem();
      ASSERT_FALSE(first.empty()) << "the item did not register with a later watcher";
    }
    // The watcher ends and another comes: the same item registers with it and still answers.
    Panel again;
    ASSERT_TRUE(again.Owner()) << "the first watcher's name stayed";
    EXPECT_EQ(again.AwaitItem(), first);
    EXPECT_NE(again.Item(first, "Activate", g_variant_new("(ii)", 0, 0))->value, nullptr);
    EXPECT_TRUE(Eventually([&] { return actions.clicks == 1; }));
  });
}

}  // namespace
}  // namespace tovik::shell::testing
