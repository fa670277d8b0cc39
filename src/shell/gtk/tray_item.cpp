/*
 * Offers a tray icon and its menu to the desktop's StatusNotifier watcher over the session bus.
 * Setup is a chain of callbacks: the constructor asks for the bus, OnBus exports the two objects,
 * then requests a name and watches for the watcher, and Register runs once both are there. The
 * hosted hook reports each outcome, so the owner can switch to another icon. Show stores the
 * content that the property getters hand out and signals that it changed. Menu calls go to menu_,
 * clicks to the hooks.
 */
#include "shell/gtk/tray_item.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>

#include "shell/gtk/icon.hpp"

namespace tovik::shell::gtk {
namespace {

// The item's Menu property hands this object's partner path, kMenuPath, to the host, so both
// objects must be exported under these same paths.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kStockIcon = "application-x-executable";

// OnBus picks the interfaces by position, the item first and the menu second, so their order must
// stay. GDBus checks incoming calls against these signatures before the handlers run, and the
// values the getters return must have the types declared here.
constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg type="i" direction="in"/><arg type="i" direction="in"/>
    </method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
      <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" direction="in"/><arg type="as" direction="in"/>
      <arg type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/>
    </method>
    <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
    <method name="AboutToShowGroup">
      <arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/>
    </method>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  </interface>
</node>)xml";

// The process ID keeps programs apart and the counter keeps items within one process apart: in
// process 4321 the first item gets a name ending in -4321-1, the next one -4321-2.
std::string ItemName() {
  static std::atomic<int> next = 1;
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(next++);
}

// One picture as the item carries it: width, height, ARGB32 in network byte order.
GVariant* Pixmap(GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<guchar> argb(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are stepped by the stride, since a pixbuf may pad them beyond width * channels. The
      // output has no padding: at width 16, the pixel x 2, y 1 starts at byte (1 * 16 + 2) * 4 =
      // 72.
      const guchar* from =
          pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
      guchar* to = &argb[(static_cast<size_t>(y) * width + x) * 4];
      // Writing single bytes gives the same order on any host. An opaque RGB pixel 10, 20, 30
      // becomes 255, 10, 20, 30.
      to[0] = alpha ? from[3] : 0xff;
      to[1] = from[0];
      to[2] = from[1];
      to[3] = from[2];
    }
  }
  // The variant takes a copy of the bytes, so the vector may go when the function returns.
  return g_variant_new("(ii@ay)", width, height,
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
}

// The icon at the sizes a panel may pick from.
GVariant* Pixmaps(GdkPixbuf* icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon != nullptr) {
    // Each picture from IconSizes comes with a reference that is released here, once its pixels
    // are copied.
    for (GdkPixbuf* size : IconSizes(icon)) {
      g_variant_builder_add_value(&list, Pixmap(size));
      g_object_unref(size);
    }
  }
  // Sinking the floating reference gives the caller one of its own, so the list can be kept and
  // handed out many times. Without an icon it is a valid empty array, not null.
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

}  // namespace

// A call waiting for its answer; it outlives the item when the item goes first.
struct TrayItem::Pending {
  // Takes its own reference on the item's cancellable, so that asking whether the item still
  // exists never touches the item itself.
  Pending(TrayItem* item, unsigned registration)
      : item(item), alive(G_CANCELLABLE(g_object_ref(item->cancel_))), registration(registration) {}
  ~Pending() { g_object_unref(alive); }
  // The item, or null once it has gone.
  TrayItem* Item() const { return g_cancellable_is_cancelled(alive) ? nullptr : item; }

  TrayItem* item;
  GCancellable* alive;  // cancelled when the item goes
  // The item's registration count when the call was made, by which OnRegistered tells a current
  // reply from an outdated one; the bus request passes 0 and does not use it.
  unsigned registration;
};

// menu_ is built from the member hooks_, as the parameter has been moved from by then; this needs
// hooks_ to be declared before menu_.
TrayItem::TrayItem(std::string id, Hooks hooks)
    : id_(std::move(id)), name_(ItemName()), hooks_(std::move(hooks)), menu_(hooks_.choose) {
  // Show and the destructor release pixmaps_ without a check, so it holds an empty list from the
  // start.
  pixmaps_ = Pixmaps(nullptr);
  cancel_ = g_cancellable_new();
  // Not cancelled through GIO: a cancelled first g_bus_get leaves the process's shared
  // connection failed for every later caller.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &TrayItem::OnBus, new Pending(this, 0));
}

TrayItem::~TrayItem() {
  // Cancelling comes first: from here on each outstanding Pending yields a null item. The name and
  // watcher callbacks carry the bare item pointer instead, so they are taken down next, while the
  // connection is still held. An ID of 0 means that setup step was never reached or failed.
  g_cancellable_cancel(cancel_);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (own_id_ != 0) g_bus_unown_name(own_id_);
  if (item_object_ != 0) g_dbus_connection_unregister_object(bus_, item_object_);
  if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_, menu_object_);
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  if (bus_ != nullptr) g_object_unref(bus_);
  g_object_unref(cancel_);
  g_variant_unref(pixmaps_);
}

void TrayItem::Show(const std::string& title, GdkPixbuf* icon,
                    const std::vector<std::string>& labels) {
  title_ = title;
  // The host gets either a stock icon name or pixmaps: a given picture clears the name, and no
  // picture leaves the pixmap list empty.
  icon_name_ = icon != nullptr ? "" : kStockIcon;
  g_variant_unref(pixmaps_);
  pixmaps_ = Pixmaps(icon);
  menu_.SetLabels(labels);
  // Before the object is exported there is nobody to tell; the stored values are served when a
  // host first reads them.
  if (item_object_ == 0) return;
  Emit(kItemPath, kItemInterface, "NewTitle", nullptr);
  Emit(kItemPath, kItemInterface, "NewIcon", nullptr);
  Emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
  // The signals above carry no values, so a host reads the properties again. This one names the
  // new revision, taken after SetLabels, and parent 0, the menu's root, meaning the whole layout.
  Emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", menu_.Revision(), 0));
}

// The null destination broadcasts the signal. A floating args is consumed by the call, and null
// stands for a signal without arguments.
void TrayItem::Emit(const char* path, const char* interface, const char* signal, GVariant* args) {
  g_dbus_connection_emit_signal(bus_, nullptr, path, interface, signal, args, nullptr);
}

void TrayItem::OnBus(GObject*, GAsyncResult* result, gpointer pending) {
  // The unique_ptr frees the Pending on every way out.
  std::unique_ptr<Pending> p(static_cast<Pending*>(pending));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  TrayItem* item = p->Item();
  // If the item has gone, the connection reference that came with the answer is just released and
  // no hook runs. If the bus failed, the item is told why and stays without a connection.
  if (item == nullptr || bus == nullptr) {
    if (item != nullptr) item->hooks_.hosted(false, error->message);
    if (bus != nullptr) g_object_unref(bus);
    if (error != nullptr) g_error_free(error);
    return;
  }
  // The item keeps this reference until its destructor.
  item->bus_ = bus;
  item->node_ = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  static const GDBusInterfaceVTable item_calls = {
      &TrayItem::OnItemCall, &TrayItem::OnItemGet, nullptr, {}};
  static const GDBusInterfaceVTable menu_calls = {
      &TrayItem::OnMenuCall, &TrayItem::OnMenuGet, nullptr, {}};
  item->item_object_ = g_dbus_connection_register_object(bus, kItemPath, item->node_->interfaces[0],
                                                         &item_calls, item, nullptr, &error);
  // The menu is exported only if the item was, so error is still null when passed the second time,
  // as GLib requires. If either step fails, menu_object_ stays 0, and the single check below
  // covers both.
  if (item->item_object_ != 0) {
    item->menu_object_ = g_dbus_connection_register_object(
        bus, kMenuPath, item->node_->interfaces[1], &menu_calls, item, nullptr, &error);
  }
  if (item->menu_object_ == 0) {
    item->hooks_.hosted(false, error->message);
    g_error_free(error);
    return;
  }
  // The name is requested after the objects are exported, so a host that finds the name also finds
  // them. Without queueing, a name held by someone else is reported to OnNameLost at once instead
  // of being waited for.
  item->own_id_ =
      g_bus_own_name_on_connection(bus, item->name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                   &TrayItem::OnNamed, &TrayItem::OnNameLost, item, nullptr);
  // GDBus reports the present state soon after this call, so OnNoWatcher also runs at startup when
  // no watcher is there.
  item->watch_id_ =
      g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &TrayItem::OnWatcher, &TrayItem::OnNoWatcher, item, nullptr);
}

void TrayItem::OnNamed(GDBusConnection*, const gchar*, gpointer self) {
  auto* item = static_cast<TrayItem*>(self);
  item->named_ = true;
  item->Register();
}

void TrayItem::OnNameLost(GDBusConnection*, const gchar* name, gpointer self) {
  auto* item = static_cast<TrayItem*>(self);
  item->named_ = false;
  // Outdates a registration still under way. If number 1 is waiting when the name is lost, the
  // count becomes 2, and a late success for 1 can't report the item as hosted.
  ++item->registration_;
  item->hooks_.hosted(false, std::string("the bus name ") + name + " is not ours");
}

void TrayItem::OnWatcher(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto* item = static_cast<TrayItem*>(self);
  // Also runs when a watcher comes back after a restart; the new one doesn't know the item, so it
  // is registered again.
  item->watcher_ = true;
  item->Register();
}

void TrayItem::OnNoWatcher(GDBusConnection*, const gchar*, gpointer self) {
  auto* item = static_cast<TrayItem*>(self);
  item->watcher_ = false;
  ++item->registration_;
  // The empty reason marks an ordinary state: the desktop has no watcher, which is not an error to
  // report.
  item->hooks_.hosted(false, "");
}

// The name and the watcher may turn up in either order, so both callbacks call this and the first
// one returns here without effect. The call must not start a watcher by itself, hence the flag
// against auto-start. Each attempt takes a new number for OnRegistered to compare.
void TrayItem::Register() {
  if (!named_ || !watcher_) return;
  g_dbus_connection_call(bus_, kWatcher, "/StatusNotifierWatcher", kWatcher,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancel_, &TrayItem::OnRegistered,
                         new Pending(this, ++registration_));
}

void TrayItem::OnRegistered(GObject* bus, GAsyncResult* result, gpointer pending) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(pending));
  GError* error = nullptr;
  // The result is collected even if the item has gone, so that the reply or the error is freed.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  TrayItem* item = p->Item();
  // The item is checked before its count is read. An outdated reply is dropped in silence, as the
  // event that outdated it has reported its own state or started a newer attempt.
  if (item != nullptr && p->registration == item->registration_) {
    // The reply has been released above and is only compared with null here; its content is never
    // needed.
    item->hooks_.hosted(reply != nullptr, error != nullptr ? error->message : "");
  }
  if (error != nullptr) g_error_free(error);
}

void TrayItem::OnItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant*, GDBusMethodInvocation* call,
                          gpointer self) {
  auto* item = static_cast<TrayItem*>(self);
  std::string_view m = method;
  // The pointer position that comes with these calls is not used. After a hook has run the item is
  // not touched again, only the call is answered.
  if (m == "Activate") {
    item->hooks_.activate();
  } else if (m == "ContextMenu") {
    item->hooks_.context_menu();
  }
  // A secondary click and scrolling do nothing.
  g_dbus_method_invocation_return_value(call, nullptr);
}

// GDBus takes over the reference returned here. New variants can be passed on as they are, but the
// stored pixmaps_ needs an extra reference, or the first read would use up the item's own.
GVariant* TrayItem::OnItemGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError** error, gpointer self) {
  auto* item = static_cast<TrayItem*>(self);
  std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(item->id_.c_str());
  if (n == "Title") return g_variant_new_string(item->title_.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName") return g_variant_new_string(item->icon_name_.c_str());
  if (n == "IconPixmap") return g_variant_ref(item->pixmaps_);
  if (n == "ToolTip") {
    // The fields are icon name, pixmaps, title and text; only the title is filled, with the same
    // string as Title.
    return g_variant_new("(s@a(iiay)ss)", "",
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         item->title_.c_str(), "");
  }
  // False tells the host that a plain click should call Activate and not open the menu.
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  // Unused pictures and names are still answered with empty values of the declared type, so a host
  // that reads all properties gets no errors.
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }
  if (n == "IconThemePath" || n == "OverlayIconName" || n == "AttentionIconName" ||
      n == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  // A null return must come with an error set, which GDBus sends to the caller.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void TrayItem::OnMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                          gpointer self) {
  // menu_ answers with either a value or an error name and message; a null value selects the error
  // reply. Each call gets exactly one of the two.
  DBusMenu::Answer answer = static_cast<TrayItem*>(self)->menu_.Call(method, params);
  if (answer.value != nullptr) {
    g_dbus_method_invocation_return_value(call, answer.value);
  } else {
    g_dbus_method_invocation_return_dbus_error(call, answer.error, answer.message);
  }
}

// These values are the same for each item, so the item pointer is left unnamed. The labels travel
// through the menu's methods, not its properties.
GVariant* TrayItem::OnMenuGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError** error, gpointer) {
  std::string_view n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace tovik::shell::gtk
