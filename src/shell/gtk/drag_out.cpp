// Files dragged out of a window: a GTK drag source on the toplevel window (WebKit's own drag
// handlers on the web view stay out of it), offering "text/uri-list" as a copy and, when asked,
// as a move.
//
// What GTK 3.24 reports: a target that refuses the drop raises no "drag-failed" (only
// gdk_drag_drop_succeeded is false), and after Escape "drag-end" still reads the suggested action
// and succeeded after a "drag-failed" with USER_CANCELLED. So a drop counts only with no
// "drag-failed", a success and an offered action. A target that takes a move and has its own copy
// asks for the source's files to be deleted ("drag-data-delete", before "drag-end"); a file
// manager that moves the files itself does not.
//
// gtk_drag_begin_with_coordinates emits "drag-begin" and takes the pointer grab before it returns
// the drag's context, so the drag counts as started once it has returned one.
#include <cstring>

#include "shell/gtk/internal.hpp"

namespace tovik::shell::gtk {

struct GtkApp::Drag {
  GtkApp* app;
  GtkWidget* widget;
  GtkWidget* view;
  std::vector<std::string> uris;
  std::function<void(Result<platform::DragResult>)> answer;
  std::vector<gulong> handlers;
  bool offer_move = false;
  bool failed = false;
  bool delete_asked = false;
};

namespace {

void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  auto& uris = static_cast<std::vector<std::string>*>(p)[0];
  std::vector<gchar*> list;
  for (auto& uri : uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

// True when the pointer's first button is down now (asked of the X server, not our events).
bool ButtonHeld(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position(window, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

// The drag took the pointer from the web view in the middle of its press, so the view never saw
// the release: it would take the next press for a second button held and start no drag from it.
void ReleaseButton(GtkWidget* view) {
  GdkWindow* window = gtk_widget_get_window(view);
  if (window == nullptr) return;
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
  GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = 1;
  event->button.state = GDK_BUTTON1_MASK;
  gdk_window_get_device_position_double(window, pointer, &event->button.x, &event->button.y,
                                        nullptr);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  event->button.x_root = origin_x + event->button.x;
  event->button.y_root = origin_y + event->button.y;
  gdk_event_set_device(event, pointer);
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

// What a drag that ended did: a drop of an action that was offered, or nothing.
platform::DragResult Ended(bool succeeded, GdkDragAction action, bool offer_move,
                           bool delete_asked) {
  if (!succeeded) return {};
  if (action == GDK_ACTION_COPY) return {true, platform::kDropEffectCopy};
  if (action == GDK_ACTION_MOVE && offer_move) {
    return {true, platform::kDropEffectMove, delete_asked};
  }
  return {};
}

cairo_surface_t* IconSurface(const platform::DragIcon& icon) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, icon.width, icon.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* to = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  size_t row = static_cast<size_t>(icon.width) * 4;
  for (int y = 0; y < icon.height && (y + 1) * row <= icon.pixels.size(); ++y) {
    std::memcpy(to + static_cast<size_t>(y) * stride, icon.pixels.data() + y * row, row);
  }
  cairo_surface_mark_dirty(surface);
  cairo_surface_set_device_offset(surface, -icon.hot_x, -icon.hot_y);
  return surface;
}

}  // namespace

void GtkApp::DragFilesImpl(Window& window, const std::vector<std::string>& paths,
                           const std::optional<platform::DragIcon>& icon, bool offer_move,
                           std::function<void()> started,
                           std::function<void(Result<platform::DragResult>)> answer) {
  auto& web = static_cast<WebWindow&>(window);
  GtkWidget* widget = GTK_WIDGET(web.Native());
  if (!ButtonHeld(widget)) {
    answer(platform::DragResult{});
    return;
  }
  auto* drag =
      new Drag{this, widget, GTK_WIDGET(web.View()), {}, std::move(answer), {}, offer_move};
  for (const std::string& path : paths) {
    GError* err = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
    if (uri == nullptr) {
      Error e =
          Errorf("shell: {} can't be dragged: {}", Quote(path), std::string_view(err->message));
      g_error_free(err);
      auto done = std::move(drag->answer);
      delete drag;
      done(Fail(e));
      return;
    }
    drag->uris.emplace_back(uri);
    g_free(uri);
  }
  drag_ = drag;
  drag->handlers = {
      g_signal_connect(widget, "drag-data-get", G_CALLBACK(OnDataGet), &drag->uris),
      g_signal_connect(widget, "drag-failed",
                       G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer p) {
                         static_cast<Drag*>(p)->failed = true;
                         return TRUE;  // no animation back
                       }),
                       drag),
      // Only noted: the caller deletes once the drag has ended, off the UI thread.
      g_signal_connect(widget, "drag-data-delete",
                       G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer p) {
                         static_cast<Drag*>(p)->delete_asked = true;
                       }),
                       drag),
      g_signal_connect(
          widget, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer p) {
            auto* d = static_cast<Drag*>(p);
            platform::DragResult result = Ended(!d->failed && gdk_drag_drop_succeeded(context),
                                                gdk_drag_context_get_selected_action(context),
                                                d->offer_move, d->delete_asked);
            ReleaseButton(d->view);
            d->app->EndDrag(result);
          }),
          drag),
      g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         static_cast<Drag*>(p)->app->EndDrag(platform::DragResult{});
                       }),
                       drag),
  };
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  const GdkDragAction actions =
      offer_move ? static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE) : GDK_ACTION_COPY;
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(widget, targets, actions, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (context == nullptr) {
    EndDrag(Fail(Error("shell: the drag could not start")));
    return;
  }
  if (icon && icon->width > 0 && icon->height > 0) {
    if (cairo_surface_t* surface = IconSurface(*icon)) {
      gtk_drag_set_icon_surface(context, surface);
      cairo_surface_destroy(surface);
    }
  }
  if (started) started();
}

void GtkApp::EndDrag(Result<platform::DragResult> result) {
  Drag* drag = drag_;
  if (drag == nullptr) return;
  drag_ = nullptr;
  for (gulong id : drag->handlers) g_signal_handler_disconnect(drag->widget, id);
  auto answer = std::move(drag->answer);
  delete drag;
  answer(std::move(result));
}

}  // namespace tovik::shell::gtk
