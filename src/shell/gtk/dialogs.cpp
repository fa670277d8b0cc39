// Message and file dialogs: shown on the UI thread without blocking it; the answer goes back to
// the waiting caller from the dialog's response.
#include "shell/gtk/internal.hpp"

namespace tovik::shell::gtk {
namespace {

// What a dialog does with its response, and when it goes without one (its owner closed); and
// the windows that may take the focus back when it was answered, the first one shown.
struct Pending {
  std::function<void(GtkWidget*, gint)> respond;
  std::function<void()> cancel;
  std::vector<std::weak_ptr<Window>> focus_back;
};

// Window managers give the focus to no window when a dialog goes whose parent is hidden (a
// popup that opened it), or to a window of their choosing; it goes back where it came from.
void GiveFocusBack(const std::vector<std::weak_ptr<Window>>& windows) {
  for (const auto& weak : windows) {
    if (auto w = weak.lock(); w && w->Visible()) {
      w->Focus();
      return;
    }
  }
}

void Attach(GtkWidget* dialog, Pending pending) {
  g_object_set_data_full(G_OBJECT(dialog), "tovik-pending", new Pending(std::move(pending)),
                         [](gpointer p) { delete static_cast<Pending*>(p); });
  auto respond = +[](GtkDialog* d, gint response, gpointer) {
    auto* p = static_cast<Pending*>(g_object_get_data(G_OBJECT(d), "tovik-pending"));
    p->respond(GTK_WIDGET(d), response);
    // One answered while another program has the focus leaves it there.
    std::vector<std::weak_ptr<Window>> back;
    if (gtk_window_is_active(GTK_WINDOW(d))) back = p->focus_back;
    gtk_widget_destroy(GTK_WIDGET(d));
    GiveFocusBack(back);
  };
  // The caller takes the first answer only, so the cancel after a response changes nothing.
  auto destroyed = +[](GtkWidget* d, gpointer) {
    static_cast<Pending*>(g_object_get_data(G_OBJECT(d), "tovik-pending"))->cancel();
  };
  g_signal_connect(dialog, "response", G_CALLBACK(respond), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(destroyed), nullptr);
}

// `above`: the window the dialog stays above when it has no owner.
void Present(GtkWidget* dialog, GtkWindow* owner, GtkWindow* above) {
  GtkWindow* w = GTK_WINDOW(dialog);
  gtk_window_set_modal(w, TRUE);
  // Above our always-on-top windows, also when one of them is raised while the dialog is open.
  gtk_window_set_keep_above(w, TRUE);
  if (owner == nullptr) {
    if (above != nullptr) gtk_window_set_transient_for(w, above);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  gtk_widget_show_all(dialog);
  gtk_window_present(w);
}

}  // namespace

void GtkApp::ShowMessageImpl(const MessageDialog& dialog, std::function<void(int)> answer) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  switch (dialog.kind) {
    case MessageDialog::Kind::Info:
      type = GTK_MESSAGE_INFO;
      break;
    case MessageDialog::Kind::Warning:
      type = GTK_MESSAGE_WARNING;
      break;
    case MessageDialog::Kind::Error:
      type = GTK_MESSAGE_ERROR;
      break;
    case MessageDialog::Kind::Question:
      type = GTK_MESSAGE_QUESTION;
      break;
  }
  GtkWindow* owner = Owner(dialog.owner);
  GtkWidget* d = gtk_message_dialog_new(owner, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                        GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), dialog.title.c_str());
  for (size_t i = 0; i < dialog.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(d), dialog.buttons[i].c_str(), static_cast<gint>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(d), dialog.default_button);
  int cancel = dialog.cancel_button;
  Attach(d, Pending{[answer, cancel](GtkWidget*, gint response) {
                      answer(response >= 0 ? response : cancel);
                    },
                    [answer, cancel] { answer(cancel); }, FocusBack(dialog.owner)});
  Present(d, owner, AlwaysOnTop());
}

void GtkApp::ChooseFileImpl(const FileDialog& dialog, std::function<void(std::string)> answer) {
  GtkWindow* owner = Owner(dialog.owner);
  GtkFileChooserAction action =
      dialog.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* d = gtk_file_chooser_dialog_new(
      dialog.title.c_str(), owner, action, "_Cancel", GTK_RESPONSE_CANCEL,
      dialog.folders ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_create_folders(chooser, dialog.create_folders);
  // A real folder, never the empty "Recent" view, so a typed name or path works at once.
  const bool given =
      !dialog.folder.empty() && g_file_test(dialog.folder.c_str(), G_FILE_TEST_IS_DIR) != FALSE;
  gtk_file_chooser_set_current_folder(chooser, given ? dialog.folder.c_str() : g_get_home_dir());
  for (const FileFilter& f : dialog.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    gtk_file_filter_add_pattern(filter, f.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  Attach(d, Pending{[answer](GtkWidget* w, gint response) {
                      std::string path;
                      if (response == GTK_RESPONSE_ACCEPT) {
                        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w));
                        if (name != nullptr) path = name;
                        g_free(name);
                      }
                      answer(path);
                    },
                    [answer] { answer(std::string()); }, FocusBack(dialog.owner)});
  Present(d, owner, AlwaysOnTop());
}

}  // namespace tovik::shell::gtk
