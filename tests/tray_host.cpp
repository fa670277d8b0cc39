// A tray of the test's desktop, in a process of its own: a StatusNotifier watcher and host on the
// session bus that reports the icons that register, and a way to pick an item of an icon's menu
// as a person would.
//
//   tovik_tray_host serve              prints "ready" once it owns the watcher's name, then
//                                      "item SERVICE PATH" for each icon; runs until killed
//   tovik_tray_host pick SERVICE PATH LABEL
//                                      clicks the menu item LABEL of that icon; 1 when none
//   tovik_tray_host activate SERVICE PATH
//                                      clicks the icon itself (its primary click)
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// GDBus checks incoming calls against this description before OnCall or OnGet runs, so a member
// has to be declared here to reach them, and a property added here needs its own case in OnGet.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Owned strings, each a bus name and an object path joined. Serve creates the array before the
// main loop starts; OnCall appends to it and OnGet reads it, both from that loop, so it needs no
// lock.
GPtrArray* items = nullptr;

// Handles both registration methods; a host registering changes nothing and just gets the empty
// reply at the end.
void OnCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
            const gchar* method, GVariant* params, GDBusMethodInvocation* call, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* arg = nullptr;
    // "&s" borrows the string from params, so it is not freed here.
    g_variant_get(params, "(&s)", &arg);
    // Some items give their object path, others their bus name.
    std::string service = arg[0] == '/' ? sender : arg;
    // For example, "/tray/one" from sender ":1.42" becomes service ":1.42" and path "/tray/one",
    // while "org.example.App" keeps that name and takes the default path.
    std::string path = arg[0] == '/' ? arg : "/StatusNotifierItem";
    std::printf("item %s %s\n", service.c_str(), path.c_str());
    // Output to a pipe is block-buffered, so without the flush a process reading it would not see
    // the line in time.
    std::fflush(stdout);
    // The path starts with "/", so no separator is needed: ":1.42/StatusNotifierItem". The copy
    // comes from g_strdup because the array frees its entries with g_free.
    g_ptr_array_add(items, g_strdup((service + path).c_str()));
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", (service + path).c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* OnGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                GError**, gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // Only the list of items is left at this point. The length is passed because the array has no
  // terminating null.
  return g_variant_new_strv(reinterpret_cast<const gchar* const*>(items->pdata),
                            static_cast<gssize>(items->len));
}

int Serve() {
  items = g_ptr_array_new_with_free_func(g_free);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {OnCall, OnGet, nullptr, {}};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // This returns at once; the callbacks run from the loop below. The object is registered when the
  // bus is acquired, before the name is owned, so whoever sees the name finds the object there.
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, gpointer data) {
        auto* node = static_cast<GDBusNodeInfo*>(data);
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                          &vtable, nullptr, nullptr, nullptr);
      },
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const gchar*, gpointer) {
        // Also reached when the session bus cannot be connected to, or when the name is lost
        // later.
        std::fprintf(stderr, "tray host: the watcher's name is taken\n");
        std::exit(1);
      },
      info, nullptr);
  g_main_loop_run(loop);
  return 0;
}

// The id of the item labelled `label` in a dbusmenu layout (ia{sv}av), or -1.
int Find(GVariant* node, const char* label) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The "@" formats hand back new references, released at the end of the function.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  int found = -1;
  const gchar* text = nullptr;
  if (g_variant_lookup(props, "label", "&s", &text)) {
    // Access-key marks aside, the text a person reads: "_" marks a key, "__" is an underscore.
    std::string plain;
    for (const gchar* c = text; *c != '\0'; ++c) {
      // Skips a mark and keeps what follows: "_Quit" reads "Quit" and "a__b" reads "a_b". A lone
      // "_" at the end is dropped, and the break keeps the loop from stepping past the terminator.
      if (*c == '_' && *++c == '\0') break;
      plain += *c;
    }
    if (plain == label) found = id;
  }
  // Depth first, stopping at the first match, so with duplicate labels the earlier one in menu
  // order wins. Each child comes boxed in a variant and is unwrapped before the recursion.
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = Find(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

GDBusConnection* Bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) std::fprintf(stderr, "tray host: %s\n", error->message);
  return bus;
}

// Three blocking calls, each needing the one before: the icon's Menu property gives the menu's
// path, the layout gives the item's id, and the event clicks that id.
int Pick(const char* service, const char* path, const char* label) {
  GDBusConnection* bus = Bus();
  if (bus == nullptr) return 1;
  GError* error = nullptr;
  GVariant* menu = g_dbus_connection_call_sync(
      bus, service, path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (menu == nullptr) {
    std::fprintf(stderr, "tray host: reading the menu: %s\n", error->message);
    return 1;
  }
  GVariant* value = nullptr;
  g_variant_get(menu, "(v)", &value);
  std::string menu_path = g_variant_get_string(value, nullptr);
  // Asks from the root (0) at unlimited depth (-1), with an empty name list meaning every
  // property, so Find sees submenus too.
  GVariant* layout = g_dbus_connection_call_sync(
      bus, service, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
      G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (layout == nullptr) {
    std::fprintf(stderr, "tray host: reading the layout: %s\n", error->message);
    return 1;
  }
  // Child 0 is the layout's revision; child 1 is the root node.
  GVariant* root = g_variant_get_child_value(layout, 1);
  int id = Find(root, label);
  if (id < 0) {
    std::fprintf(stderr, "tray host: no item %s\n", label);
    return 1;
  }
  // Waits for the reply, so returning 0 means the application answered the click, not merely that
  // it was sent.
  GVariant* done = g_dbus_connection_call_sync(
      bus, service, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (done == nullptr) {
    std::fprintf(stderr, "tray host: clicking %s: %s\n", label, error->message);
    return 1;
  }
  return 0;
}

int Activate(const char* service, const char* path) {
  GDBusConnection* bus = Bus();
  if (bus == nullptr) return 1;
  GError* error = nullptr;
  // The two zeros are the screen position of the click.
  GVariant* done = g_dbus_connection_call_sync(bus, service, path, "org.kde.StatusNotifierItem",
                                               "Activate", g_variant_new("(ii)", 0, 0), nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (done == nullptr) {
    std::fprintf(stderr, "tray host: activating: %s\n", error->message);
    return 1;
  }
  return 0;
}

}  // namespace

// LABEL must arrive as one argument, so a label with spaces needs quoting. Wrong usage exits with
// 2, apart from the 1 of a failed action.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return Serve();
  if (argc == 5 && std::strcmp(argv[1], "pick") == 0) return Pick(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "activate") == 0) return Activate(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s serve | pick SERVICE PATH LABEL | activate SERVICE PATH\n",
               argv[0]);
  return 2;
}
