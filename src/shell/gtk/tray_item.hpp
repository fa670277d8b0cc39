// The tray icon as a StatusNotifierItem on the session bus, with its menu as a dbusmenu, so that
// a panel that hosts such items tells a left click (Activate) from a menu request. Everything runs
// on the UI thread's main context and nothing waits for the bus: the item registers with the
// watcher whenever one appears and says whether a watcher holds it.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/dbus_menu.hpp"

namespace tovik::shell::gtk {

class TrayItem {
 public:
  struct Hooks {
    std::function<void()> activate;      // the icon's primary click
    std::function<void(size_t)> choose;  // the menu item of that index
    std::function<void()> context_menu;  // a panel without menus asks us to show ours
    // A watcher took the item (true), or there is none or it refused the item (false, with the
    // reason when something failed).
    std::function<void(bool held, const std::string& why)> hosted;
  };

  // Starts connecting; `id` names the application to the panel.
  TrayItem(std::string id, Hooks hooks);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  // Shows `title` (also the tooltip), `icon` (none: a stock icon) and the menu's `labels`,
  // telling a panel that already holds the item what changed.
  void Show(const std::string& title, GdkPixbuf* icon, const std::vector<std::string>& labels);

 private:
  struct Pending;
  static void OnBus(GObject*, GAsyncResult* result, gpointer pending);
  static void OnNamed(GDBusConnection*, const gchar*, gpointer self);
  static void OnNameLost(GDBusConnection*, const gchar*, gpointer self);
  static void OnWatcher(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void OnNoWatcher(GDBusConnection*, const gchar*, gpointer self);
  static void OnRegistered(GObject*, GAsyncResult* result, gpointer pending);
  static void OnItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                         gpointer self);
  static GVariant* OnItemGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* name, GError** error, gpointer self);
  static void OnMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                         gpointer self);
  static GVariant* OnMenuGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* name, GError** error, gpointer self);

  void Register();
  void Emit(const char* path, const char* interface, const char* signal, GVariant* args);

  const std::string id_;
  const std::string name_;  // the item's bus name
  const Hooks hooks_;
  std::string title_;
  std::string icon_name_;
  GVariant* pixmaps_ = nullptr;  // a(iiay)
  DBusMenu menu_;

  GCancellable* cancel_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint item_object_ = 0;
  guint menu_object_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  bool named_ = false;
  bool watcher_ = false;
  unsigned registration_ = 0;  // counts registrations, so only the latest answer counts
};

}  // namespace tovik::shell::gtk
