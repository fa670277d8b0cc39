// The clipboard through GTK's asynchronous requests: the UI thread never waits for the owner.
#include <set>

#include "shell/gtk/internal.hpp"

namespace tovik::shell::gtk {
namespace {

using ReadAnswer = std::function<void(std::optional<std::string>)>;

// Requests GTK has not answered yet. A mute owner's is answered only by GTK's own time-out,
// which may come after the application is gone: each keeps nothing but its answer.
std::set<ReadAnswer*>& PendingReads() {
  static auto* pending = new std::set<ReadAnswer*>();
  return *pending;
}

void OnContents(GtkClipboard*, GtkSelectionData* data, gpointer p) {
  auto* answer = static_cast<ReadAnswer*>(p);
  PendingReads().erase(answer);
  gint length = gtk_selection_data_get_length(data);
  if (length < 0) {
    (*answer)(std::nullopt);
  } else {
    const guchar* bytes = gtk_selection_data_get_data(data);
    (*answer)(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
  }
  delete answer;
}

void OnGet(GtkClipboard*, GtkSelectionData* data, guint info, gpointer p) {
  const auto& forms = *static_cast<std::vector<platform::ClipboardData>*>(p);
  if (info >= forms.size()) return;
  const std::string& bytes = forms[info].data;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(bytes.data()),
                         static_cast<gint>(bytes.size()));
}

void OnClear(GtkClipboard*, gpointer p) {
  delete static_cast<std::vector<platform::ClipboardData>*>(p);
}

}  // namespace

void GtkApp::ReadClipboardImpl(const std::string& target, ReadAnswer answer) {
  auto* pending = new ReadAnswer(std::move(answer));
  PendingReads().insert(pending);
  gtk_clipboard_request_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                 gdk_atom_intern(target.c_str(), FALSE), OnContents, pending);
}

Result<void> GtkApp::WriteClipboardImpl(std::vector<platform::ClipboardData> forms) {
  std::vector<GtkTargetEntry> targets;
  for (size_t i = 0; i < forms.size(); ++i) {
    targets.push_back(
        GtkTargetEntry{const_cast<gchar*>(forms[i].target.c_str()), 0, static_cast<guint>(i)});
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  auto* held = new std::vector<platform::ClipboardData>(std::move(forms));
  // The entries' names point into `forms`, which `held` now owns unchanged.
  if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()),
                                   OnGet, OnClear, held)) {
    delete held;
    return Fail(Error("shell: the clipboard could not be taken"));
  }
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  clipboard_written_ = true;
  return {};
}

void GtkApp::StoreClipboard() {
  if (!clipboard_written_) return;
  clipboard_written_ = false;
  gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

}  // namespace tovik::shell::gtk
