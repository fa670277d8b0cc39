#include "app/fatal.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "assets/icon.hpp"
#include "base/unicode.hpp"
#include "shell/gtk/icon.hpp"

namespace tovik::app {
namespace {

// Set by the run command when it started a display of its own: nobody would see the box, and
// the program would wait for ever for its OK.
bool DisplayIsPrivate() {
  const char* value = std::getenv("TOVIK_PRIVATE_DISPLAY");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

GtkWidget* NewErrorBox(const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Tovik");
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  // GTK 3 message dialogs show no icon of their kind unless given one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), icon);
#pragma GCC diagnostic pop
  gtk_widget_show(icon);
  return box;
}

void Fatal(const Error& err) {
  std::string text = fmt::format("Tovik couldn't start:\n\n{}", err.Message());
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // GTK wants valid UTF-8; a text that isn't gets no box.
  gdk_set_allowed_backends("x11");
  if (ValidUTF8(text) && !DisplayIsPrivate() && std::getenv("DISPLAY") != nullptr &&
      gtk_init_check(nullptr, nullptr)) {
    shell::gtk::SetDefaultIcon(assets::Icon());
    GtkWidget* box = NewErrorBox(text);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }
  std::_Exit(1);
}

}  // namespace tovik::app
