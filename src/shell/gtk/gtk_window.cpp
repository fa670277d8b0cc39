#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>

#include <climits>

#include "platform/file_uri.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/runtime.hpp"

namespace tovik::shell::gtk {
namespace {

constexpr std::string_view kPageOrigin = "tovik://app/";
// Shown in place of a page whose web process kept ending.
constexpr const char* kCrashPage =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>Tovik</title>"
    "<body style=\"font: 14px sans-serif; margin: 16px; color: #333; background: #fff\">"
    "<p>This window stopped working and was not reloaded again.</p>"
    "<p>Quit Tovik and start it again to use it.</p></body></html>";
// How long reports of earlier states may keep arriving after a change by code.
constexpr guint kSettleMs = 500;

GdkRGBA ToRGBA(const Color& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

}  // namespace

WebWindow::WebWindow(GtkApp& app, WindowOptions options, Rect bounds)
    : Window(app, std::move(options), bounds), gtk_(app), reloads_(app.Options().clock) {}

WebWindow::~WebWindow() = default;

void WebWindow::Create() {
  const WindowOptions& o = Options();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, o.title.c_str());
  gtk_window_set_decorated(w, !o.frameless);
  gtk_window_set_keep_above(w, o.always_on_top);
  if (GtkWindow* below = gtk_.Owner(o.above)) gtk_window_set_transient_for(w, below);
  gtk_window_set_skip_taskbar_hint(w, !o.taskbar);
  gtk_window_set_skip_pager_hint(w, !o.taskbar);
  // Showing never takes the focus; Focus does, with a server timestamp.
  gtk_window_set_focus_on_map(w, FALSE);

  GdkRGBA background = ToRGBA(o.background);
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    if (gdk_screen_is_composited(screen) && rgba != nullptr) {
      gtk_widget_set_visual(window_, rgba);
      gtk_widget_set_app_paintable(window_, TRUE);
      background = GdkRGBA{0, 0, 0, 0};
    } else {
      // Without a compositor transparent parts would be black: use the theme's colour.
      GtkStyleContext* style = gtk_widget_get_style_context(window_);
      if (!gtk_style_context_lookup_color(style, "theme_bg_color", &background)) {
        background = GdkRGBA{0.96, 0.96, 0.97, 1};
      }
      background.alpha = 1;
    }
  }

  content_ = webkit_user_content_manager_new();
  WebKitUserScript* runtime =
      webkit_user_script_new(RuntimeScript().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, runtime);
  webkit_user_script_unref(runtime);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_, kMessageHandler.data(), nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::tovik", G_CALLBACK(OnMessage),
                   this);

  WebKitSettings* settings = gtk_.NewSettings(o);
  WebKitWebView* related = gtk_.RelatedView(o.process_group);
  if (related != nullptr) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                         "user-content-manager", content_, "settings", settings,
                                         nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", gtk_.Context(),
                                         "user-content-manager", content_, "settings", settings,
                                         nullptr));
  }
  g_object_unref(settings);
  g_object_set_data(G_OBJECT(view_), "tovik-window", this);
  webkit_web_view_set_background_color(view_, &background);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(OnActive), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnPolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoad), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnCrash), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "query-tooltip", G_CALLBACK(OnTooltip), this);
  if (o.file_drop) g_signal_connect(view_, "drag-data-received", G_CALLBACK(OnDragData), this);

  Rect b = Bounds();
  gtk_window_set_default_size(w, b.width, b.height);
  gtk_window_move(w, b.x, b.y);
  ApplyHints(Size{b.width, b.height});
  gtk_widget_realize(window_);
  GdkWindow* native = gtk_widget_get_window(window_);
  if (!o.taskbar) {
    g_signal_connect(window_, "map-event", G_CALLBACK(OnMap), this);
    g_signal_connect(gdk_window_get_frame_clock(native), "after-paint", G_CALLBACK(OnAfterPaint),
                     this);
    LeaveIconOff();
  }
  NoteNativeHandle(gdk_x11_window_get_xid(native));
  NoteScale(gdk_window_get_scale_factor(native));

  std::string uri = "tovik://app" + o.url;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebWindow::DestroyImpl() {
  if (window_ == nullptr) return;
  if (settle_id_ != 0) g_source_remove(settle_id_);
  settle_id_ = 0;
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(gdk_window_get_frame_clock(gtk_widget_get_window(window_)),
                                       this);
  webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler.data());
  g_object_set_data(G_OBJECT(view_), "tovik-window", nullptr);
  gtk_widget_destroy(window_);
  g_object_unref(content_);
  window_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
}

// Operations.

void WebWindow::ShowImpl() {
  // Put it where the mirror says: window managers forget a hidden window's place.
  Rect b = Bounds();
  gtk_window_move(Native(), b.x, b.y);
  gtk_window_resize(Native(), b.width, b.height);
  // GTK may map the window where it was hidden: it asks for a place at map only when it
  // differs from the one it asked for at the last map (moves of the shown window never enter
  // that record), and not at all when a report of the window system arrived while hidden. The
  // hidden window goes to its place first.
  if (!gtk_widget_get_mapped(window_) && hidden_at_ && *hidden_at_ != Point{b.x, b.y}) {
    gdk_window_move(gtk_widget_get_window(window_), b.x, b.y);
  }
  gtk_widget_show(window_);
  Expect(b);
}

void WebWindow::HideImpl() {
  if (gtk_widget_get_mapped(window_)) {
    const Rect now = SystemBounds();
    hidden_at_ = Point{now.x, now.y};
  }
  gtk_widget_hide(window_);
  if (!Options().taskbar) LeaveIconOff();
}

void WebWindow::FocusImpl() {
  GdkWindow* native = gtk_widget_get_window(window_);
  guint32 time = native != nullptr ? gdk_x11_get_server_time(native) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(Native(), time);
}

void WebWindow::MinimiseImpl() { gtk_window_iconify(Native()); }

void WebWindow::RestoreImpl() { gtk_window_deiconify(Native()); }

void WebWindow::ToggleMaximiseImpl() {
  if (Maximised()) {
    gtk_window_unmaximize(Native());
  } else {
    gtk_window_maximize(Native());
  }
}

void WebWindow::SetBoundsImpl(Rect dip) {
  ApplyHints(Size{dip.width, dip.height});
  gtk_window_move(Native(), dip.x, dip.y);
  gtk_window_resize(Native(), dip.width, dip.height);
  Expect(dip);
}

void WebWindow::SetSizeLimitsImpl(Size, Size) {
  Rect b = Bounds();
  ApplyHints(Size{b.width, b.height});
}

// Nothing shows the icon of a window off the taskbar and the pager while it maps, and the window
// manager reads the whole icon (some 100 KB at its seven sizes) as it takes a window on, which
// each show of such a window waited for: it maps without the icon and takes it once drawn.
void WebWindow::LeaveIconOff() {
  if (icon_ == Icon::kCarried) gdk_window_set_icon_list(gtk_widget_get_window(window_), nullptr);
  icon_ = Icon::kLeftOff;
}

gboolean WebWindow::OnMap(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (w->icon_ == Icon::kLeftOff) w->icon_ = Icon::kDue;
  return FALSE;
}

void WebWindow::OnAfterPaint(GdkFrameClock*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (w->icon_ != Icon::kDue) return;
  w->icon_ = Icon::kCarried;
  // The frame goes to the window system first.
  gdk_display_flush(gtk_widget_get_display(w->window_));
  GList* icons = gtk_window_get_default_icon_list();
  gdk_window_set_icon_list(gtk_widget_get_window(w->window_), icons);
  g_list_free(icons);
}

// A window that is not resizable keeps its size as both limits, so the window manager offers no
// resizing while code can still change it. Positions are always chosen here, so they count as the
// user's: window managers then map a window where it was put, also partly off the screen (openbox
// pulls a window that places itself above the screen's top edge down into it, so a slide from
// there would start with a jump).
void WebWindow::ApplyHints(Size size) {
  Size min = Clamp(Size{1, 1});
  Size max = Clamp(Size{SHRT_MAX, SHRT_MAX});
  if (!Options().resizable) min = max = size;
  GdkGeometry geometry{};
  geometry.min_width = min.width;
  geometry.min_height = min.height;
  geometry.max_width = max.width;
  geometry.max_height = max.height;
  gtk_window_set_geometry_hints(
      Native(), nullptr, &geometry,
      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_USER_POS));
}

void WebWindow::RunScriptImpl(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::StartMove() {
  if (!press_.down || press_.button != 1) return;
  gtk_window_begin_move_drag(Native(), static_cast<gint>(press_.button), press_.x_root,
                             press_.y_root, press_.time);
  press_.down = false;
}

// What the window system and the web view report.

gboolean WebWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebWindow*>(self)->RequestClose();
  return TRUE;  // closed by RequestClose, or kept by a hook
}

// Where the window system has the window: the frame's place (as gtk_window_move takes it) and
// the window's size.
Rect WebWindow::SystemBounds() const {
  GdkWindow* native = gtk_widget_get_window(window_);
  GdkRectangle frame;
  gdk_window_get_frame_extents(native, &frame);
  return Rect{frame.x, frame.y, gdk_window_get_width(native), gdk_window_get_height(native)};
}

void WebWindow::Expect(Rect bounds) {
  if (!gtk_widget_get_mapped(window_)) return;
  expected_ = bounds;
  if (settle_id_ != 0) g_source_remove(settle_id_);
  settle_id_ = g_timeout_add(kSettleMs, OnSettled, this);
}

gboolean WebWindow::OnSettled(gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->settle_id_ = 0;
  w->expected_.reset();
  if (gtk_widget_get_mapped(w->window_)) w->NoteBounds(w->SystemBounds());
  return G_SOURCE_REMOVE;
}

gboolean WebWindow::OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (!gtk_widget_get_mapped(w->window_)) return FALSE;
  // The event has the window's place on the screen (GDK makes it root coordinates); positions
  // are those of the frame around it. Asking the window for its position instead can give the
  // frame's place while the window manager is still adopting it.
  GdkWindow* native = gtk_widget_get_window(w->window_);
  GdkRectangle frame;
  int origin_x, origin_y;
  gdk_window_get_frame_extents(native, &frame);
  gdk_window_get_origin(native, &origin_x, &origin_y);
  Rect bounds{event->x - (origin_x - frame.x), event->y - (origin_y - frame.y), event->width,
              event->height};
  w->NoteScale(gtk_widget_get_scale_factor(w->window_));
  // After a change by code, reports of earlier states still arrive: wait for the one asked for
  // (or, should the window manager change it, for the state once things are quiet).
  if (w->expected_) {
    if (bounds != *w->expected_) return FALSE;
    w->expected_.reset();
    g_source_remove(w->settle_id_);
    w->settle_id_ = 0;
  }
  w->NoteBounds(bounds);
  return FALSE;
}

gboolean WebWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->NoteMinimised((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  w->NoteMaximised((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  return FALSE;
}

void WebWindow::OnActive(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->NoteFocused(gtk_window_is_active(w->Native()) != FALSE);
}

gboolean WebWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (event->keyval == GDK_KEY_F12 && w->Options().dev_tools) {
    webkit_web_inspector_show(webkit_web_view_get_inspector(w->view_));
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Escape && w->Options().on_escape) {
    w->gtk_.PostEvent(w->Options().on_escape);
    return TRUE;
  }
  return FALSE;
}

gboolean WebWindow::OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    w->press_ = Press{true, event->button, static_cast<int>(event->x_root),
                      static_cast<int>(event->y_root), event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    w->press_.down = false;
  }
  return FALSE;
}

gboolean WebWindow::OnPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                             WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Pages stay on our scheme, in their own window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr ||
      !std::string_view(uri).starts_with(kPageOrigin)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebWindow::OnLoad(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<WebWindow*>(self)->NoteDocumentLoading();
}

void WebWindow::OnCrash(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                        gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                         : "ended by the program";
  w->NoteDocumentLoading();
  if (w->reloads_.Allow()) {
    w->gtk_.Log().Warn("web process ended; reloading the page",
                       {Attr("window", w->Name()), Attr("reason", why)});
    webkit_web_view_reload(view);
    return;
  }
  w->gtk_.Log().Error(
      "web process keeps ending; showing an error page instead of reloading",
      {Attr("window", w->Name()), Attr("reason", why), Attr("reloads", CrashReloads::kMaxReloads),
       Attr("within", std::chrono::nanoseconds(CrashReloads::kPeriod))});
  w->NotePageGone();
  webkit_web_view_load_alternate_html(view, kCrashPage, kPageOrigin.data(), nullptr);
}

// Pages draw their own tips in the theme's colours, gone when a menu or a dialog opens; the
// native tooltip of a title would hang over both.
gboolean WebWindow::OnTooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) {
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

gboolean WebWindow::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self) {
  return static_cast<WebWindow*>(self)->Options().context_menu ? FALSE : TRUE;
}

void WebWindow::OnDragData(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer self) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return;
  std::vector<std::string> paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (auto path = platform::LocalFilePath(*uri)) paths.push_back(std::move(*path));
  }
  g_strfreev(uris);
  static_cast<WebWindow*>(self)->NoteDropUris(std::move(paths));
}

gboolean WebWindow::OnMessage(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->gtk_.HandleMessage(*w, value, reply);
  return TRUE;
}

}  // namespace tovik::shell::gtk
