#include "app/fatal.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/unicode.hpp"

namespace tovik::app {

void Fatal(const Error& err) {
  std::string text = fmt::format("Tovik couldn't start:\n\n{}", err.Message());
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // GTK wants valid UTF-8; a text that isn't gets no box.
  gdk_set_allowed_backends("x11");
  if (ValidUTF8(text) && std::getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr)) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Tovik");
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }
  std::_Exit(1);
}

}  // namespace tovik::app
