// A test drag source in a process of its own: a small window at the given place that drags the
// given files as text/uri-list. It prints "ready" once mapped, "entered" each time the pointer
// comes into it (from then on a press there reaches it), "dragging" once its drag holds
// the pointer, "over" each time a drop target under the pointer has answered that it takes the
// drag (a release from then on drops), "given" whenever a drop target has been given the files
// (they are with the X server by then), and ends when the drag ends (or after 120 s: a drag across
// a slow window on a busy machine takes long).
//
//   tovik_drag_source X Y FILE...
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// GTK hands the data over once this returns.
void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<gchar*> list;
  for (auto& uri : uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
  g_idle_add(
      +[](gpointer) -> gboolean {
        gdk_display_sync(gdk_display_get_default());
        Say("given");
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer) {
  Say("ready");
  return FALSE;
}

gboolean OnEntered(GtkWidget*, GdkEvent*, gpointer) {
  Say("entered");
  return FALSE;
}

// A target answers each position with the action it would take; none means no target.
void OnActionChanged(GdkDragContext*, GdkDragAction action, gpointer) {
  if (action != 0) Say("over");
}

// The drag holds the pointer once the event that began it has been handled: an idle runs later.
void OnBegin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_signal_connect(context, "action-changed", G_CALLBACK(OnActionChanged), nullptr);
  g_idle_add(
      +[](gpointer) -> gboolean {
        Say("dragging");
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s X Y FILE...\n", argv[0]);
    return 2;
  }
  // A caller that stopped reading after "ready" must not end a drag with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  gdk_set_allowed_backends("x11");
  gtk_init(nullptr, nullptr);
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(OnDataGet), nullptr);
  g_signal_connect(area, "drag-begin", G_CALLBACK(OnBegin), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), nullptr);
  gtk_widget_add_events(area, GDK_ENTER_NOTIFY_MASK);
  g_signal_connect(area, "enter-notify-event", G_CALLBACK(OnEntered), nullptr);
  g_timeout_add_seconds(
      120,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
