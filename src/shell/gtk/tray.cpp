// The tray icon: a StatusNotifierItem while a watcher holds it, otherwise a GtkStatusIcon.
// Clicks and menu items run their actions on the event thread.
#include "shell/gtk/icon.hpp"
#include "shell/gtk/internal.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is still what an X11 tray without StatusNotifier
// support understands.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tovik::shell::gtk {
namespace {

// The menu at the pointer, for a tray that asks us to show it.
void PopUp(GtkWidget* menu) {
  // With no position function GTK places the menu at the pointer. Button 0 says that no mouse
  // press of ours opened it, as the request came over D-Bus.
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0,
                 gtk_get_current_event_time());
}

}  // namespace

// The order matters: the item's hooks and the status icon's handlers both use tray_menu_, and the
// hosted hook could bring up a new status icon, so both go before the menu and the picture.
void GtkApp::ClearTray() {
  tray_item_.reset();
  DropStatusIcon();
  if (tray_menu_ != nullptr) gtk_widget_destroy(tray_menu_);
  tray_menu_ = nullptr;
  if (tray_icon_ != nullptr) g_object_unref(tray_icon_);
  tray_icon_ = nullptr;
}

// Both the GTK menu and the D-Bus menu end here. The index is checked against the current menu, so
// a late choice of entry 3 after the menu shrank to three entries does nothing, as does an entry
// without an action.
void GtkApp::RunTrayItem(size_t i) {
  if (i < tray_.menu.size() && tray_.menu[i].action) RunEvent(tray_.menu[i].action);
}

// Replaces the icon as a whole instead of updating it. The handlers read tray_ and tray_menu_ when
// they fire, so a menu must exist before the icon is shown.
void GtkApp::ShowStatusIcon() {
  DropStatusIcon();
  status_icon_ = tray_icon_ != nullptr
                     ? gtk_status_icon_new_from_pixbuf(tray_icon_)
                     : gtk_status_icon_new_from_icon_name("application-x-executable");
  gtk_status_icon_set_tooltip_text(status_icon_, tray_.tooltip.c_str());
  gtk_status_icon_set_title(status_icon_, tray_.tooltip.c_str());
  g_signal_connect(status_icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                     auto* app = static_cast<GtkApp*>(self);
                     if (app->tray_.on_click) app->RunEvent(app->tray_.on_click);
                   }),
                   this);
  g_signal_connect(status_icon_, "popup-menu",
                   G_CALLBACK(+[](GtkStatusIcon* s, guint button, guint time, gpointer self) {
                     auto* app = static_cast<GtkApp*>(self);
                     gtk_menu_popup(GTK_MENU(app->tray_menu_), nullptr, nullptr,
                                    gtk_status_icon_position_menu, s, button, time);
                   }),
                   this);
}

void GtkApp::DropStatusIcon() {
  if (status_icon_ != nullptr) g_object_unref(status_icon_);
  status_icon_ = nullptr;
}

Result<void> GtkApp::SetTrayImpl(const TrayOptions& tray) {
  tray_ = tray;
  if (tray_menu_ != nullptr) gtk_widget_destroy(tray_menu_);
  tray_menu_ = gtk_menu_new();
  g_object_ref_sink(tray_menu_);
  std::vector<std::string> labels;
  for (size_t i = 0; i < tray_.menu.size(); ++i) {
    labels.push_back(tray_.menu[i].label);
    GtkWidget* item = gtk_menu_item_new_with_label(tray_.menu[i].label.c_str());
    // The index travels as a pointer value. Entry 0 is stored as null, which is also what a lookup
    // without data returns, so it still reads back as 0.
    g_object_set_data(G_OBJECT(item), "tovik-index", reinterpret_cast<gpointer>(i));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                       static_cast<GtkApp*>(self)->RunTrayItem(reinterpret_cast<size_t>(
                           g_object_get_data(G_OBJECT(item), "tovik-index")));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), item);
  }
  gtk_widget_show_all(tray_menu_);
  if (tray_icon_ != nullptr) g_object_unref(tray_icon_);
  tray_icon_ = LoadIcon(tray_.icon);

  // The item is made once and kept over later calls, so its bus name and registration survive a
  // change of menu or icon. Its hooks capture this and read the current members.
  if (tray_item_ == nullptr) {
    tray_item_ = std::make_unique<TrayItem>(
        Options().name, TrayItem::Hooks{
                            .activate =
                                [this] {
                                  if (tray_.on_click) RunEvent(tray_.on_click);
                                },
                            .choose = [this](size_t i) { RunTrayItem(i); },
                            .context_menu = [this] { PopUp(tray_menu_); },
                            .hosted =
                                [this](bool held, const std::string& why) {
                                  if (!why.empty())
                                    Options().log.Warn("tray icon", {Attr("err", why)});
                                  // The item may report false several times in a row; the null
                                  // check keeps a fallback icon that is already up.
                                  if (held) {
                                    DropStatusIcon();
                                  } else if (status_icon_ == nullptr) {
                                    ShowStatusIcon();
                                  }
                                },
                        });
  }
  tray_item_->Show(tray_.tooltip, tray_icon_, labels);
  // Rebuilds the fallback only if it is showing, to give it the new picture and tooltip. Otherwise
  // the hosted hook decides whether one is needed.
  if (status_icon_ != nullptr) ShowStatusIcon();
  return {};
}

}  // namespace tovik::shell::gtk
