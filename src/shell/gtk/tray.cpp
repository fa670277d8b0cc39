// The tray icon: an AppIndicator where a StatusNotifier host runs, otherwise a GtkStatusIcon.
// Clicks and menu items run their actions on the event thread.
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include "shell/gtk/internal.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is still what an X11 tray without StatusNotifier
// support understands.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tovik::shell::gtk {
namespace {

bool StatusNotifierHostRuns() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  bool registered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

GdkPixbuf* LoadIcon(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void GtkApp::ClearTray() {
  if (status_icon_ != nullptr) g_object_unref(status_icon_);
  status_icon_ = nullptr;
  if (tray_menu_ != nullptr) gtk_widget_destroy(tray_menu_);
  tray_menu_ = nullptr;
  if (!tray_icon_file_.empty()) unlink(tray_icon_file_.c_str());
  tray_icon_file_.clear();
}

Result<void> GtkApp::SetTrayImpl(const TrayOptions& tray) {
  ClearTray();
  tray_ = tray;
  tray_menu_ = gtk_menu_new();
  g_object_ref_sink(tray_menu_);
  for (size_t i = 0; i < tray_.menu.size(); ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(tray_.menu[i].label.c_str());
    g_object_set_data(G_OBJECT(item), "tovik-index", reinterpret_cast<gpointer>(i));
    g_signal_connect(
        item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
          auto* app = static_cast<GtkApp*>(self);
          auto i = reinterpret_cast<size_t>(g_object_get_data(G_OBJECT(item), "tovik-index"));
          if (i < app->tray_.menu.size() && app->tray_.menu[i].action) {
            app->RunEvent(app->tray_.menu[i].action);
          }
        }),
        this);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), item);
  }
  gtk_widget_show_all(tray_menu_);

  GdkPixbuf* icon = LoadIcon(tray_.icon);
  if (StatusNotifierHostRuns()) {
    // An indicator takes its icon from a file.
    std::string icon_name = "tovik-tray-" + std::to_string(getpid());
    std::string dir = g_get_user_runtime_dir();
    if (icon != nullptr &&
        gdk_pixbuf_save(icon, (dir + "/" + icon_name + ".png").c_str(), "png", nullptr, nullptr)) {
      tray_icon_file_ = dir + "/" + icon_name + ".png";
    }
    AppIndicator* indicator =
        app_indicator_new(Options().name.c_str(),
                          tray_icon_file_.empty() ? "application-x-executable" : icon_name.c_str(),
                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!tray_icon_file_.empty()) app_indicator_set_icon_theme_path(indicator, dir.c_str());
    app_indicator_set_title(indicator, tray_.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(tray_menu_));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    status_icon_ = G_OBJECT(indicator);
  } else {
    GtkStatusIcon* status = icon != nullptr
                                ? gtk_status_icon_new_from_pixbuf(icon)
                                : gtk_status_icon_new_from_icon_name("application-x-executable");
    gtk_status_icon_set_tooltip_text(status, tray_.tooltip.c_str());
    gtk_status_icon_set_title(status, tray_.tooltip.c_str());
    g_signal_connect(status, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                       auto* app = static_cast<GtkApp*>(self);
                       if (app->tray_.on_click) app->RunEvent(app->tray_.on_click);
                     }),
                     this);
    g_signal_connect(status, "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon* s, guint button, guint time, gpointer self) {
                       auto* app = static_cast<GtkApp*>(self);
                       gtk_menu_popup(GTK_MENU(app->tray_menu_), nullptr, nullptr,
                                      gtk_status_icon_position_menu, s, button, time);
                     }),
                     this);
    status_icon_ = G_OBJECT(status);
  }
  if (icon != nullptr) g_object_unref(icon);
  return {};
}

}  // namespace tovik::shell::gtk
