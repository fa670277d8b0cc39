// Another program on the test's desktop, in a process of its own. It prints "ready" once it is
// in place and runs until killed (or for 60 s).
//
//   tovik_desktop_peer drop accept|refuse|move X Y OUT   a 200 x 200 drop target at X, Y that
//       accepts a copy (writing the dropped URIs to OUT, one a line), refuses every drop, or
//       takes only a move; it prints "over" once it has answered a drag's position (the answer
//       is with the X server by then) and "left" when the drag has left it
//   tovik_desktop_peer mute-clipboard                    owns the clipboard and never answers
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string out_file;

void OnReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                gpointer) {
  std::ofstream out(out_file);
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) out << *uri << "\n";
    g_strfreev(uris);
  }
}

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// GTK has answered the position when this runs.
gboolean OnMotion(GtkWidget* widget, GdkDragContext*, gint, gint, guint, gpointer) {
  gdk_display_sync(gtk_widget_get_display(widget));
  Say("over");
  return TRUE;
}

gboolean OnRefusingDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

int Drop(const char* mode, int x, int y) {
  // Unmanaged, so that it is where it asked to be and knows it: a window manager that frames it
  // may leave GTK believing it sits at 0, 0, and GTK finds the widget under a drop by that.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  if (std::strcmp(mode, "refuse") == 0) {
    gtk_drag_dest_set(area, static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION), &target, 1,
                      GDK_ACTION_COPY);
    g_signal_connect(area, "drag-drop", G_CALLBACK(OnRefusingDrop), nullptr);
  } else {
    GdkDragAction action = std::strcmp(mode, "move") == 0 ? GDK_ACTION_MOVE : GDK_ACTION_COPY;
    gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, &target, 1, action);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(OnReceived), nullptr);
  }
  // Also for a drag whose actions it can't take.
  gtk_drag_dest_set_track_motion(area, TRUE);
  g_signal_connect(area, "drag-motion", G_CALLBACK(OnMotion), nullptr);
  g_signal_connect(area, "drag-leave",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer) { Say("left"); }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     Say("ready");
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

void OnGet(GtkClipboard*, GtkSelectionData*, guint, gpointer) {}
void OnClear(GtkClipboard*, gpointer) {}

int MuteClipboard() {
  GtkTargetEntry target{const_cast<gchar*>("UTF8_STRING"), 0, 0};
  gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &target, 1, OnGet,
                              OnClear, nullptr);
  gdk_display_sync(gdk_display_get_default());
  Say("ready");
  // Never runs the main loop, so requests for the clipboard go unanswered.
  sleep(60);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A caller that stopped reading after "ready" must not end a drag with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  gdk_set_allowed_backends("x11");
  gtk_init(nullptr, nullptr);
  g_timeout_add_seconds(
      60,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  if (argc == 6 && std::strcmp(argv[1], "drop") == 0) {
    out_file = argv[5];
    return Drop(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc == 2 && std::strcmp(argv[1], "mute-clipboard") == 0) return MuteClipboard();
  std::fprintf(stderr, "usage: %s drop accept|refuse|move X Y OUT | mute-clipboard\n", argv[0]);
  return 2;
}
