// The tray menu's answers to whatever a client on the user's bus sends: the first byte picks the
// method, the rest is its arguments in GVariant's serialized form, taken in normal form as the
// bus hands them over. Every call gets a reply or an error, and nothing overflows.
#include <glib.h>

#include <cstdlib>

#include "shell/gtk/dbus_menu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tovik::shell::gtk::DBusMenu;
  struct Method {
    const char* name;
    const char* type;
  };
  static constexpr Method kMethods[] = {
      {"GetLayout", "(iias)"},      {"GetGroupProperties", "(aias)"}, {"GetProperty", "(is)"},
      {"Event", "(isvu)"},          {"EventGroup", "(a(isvu))"},      {"AboutToShow", "(i)"},
      {"AboutToShowGroup", "(ai)"},
  };
  static DBusMenu* const menu = [] {
    auto* m = new DBusMenu([](size_t) {});
    m->SetLabels({"Open Tovik", "Settings", "Quit"});
    return m;
  }();
  if (size == 0) return 0;
  const Method& method = kMethods[data[0] % std::size(kMethods)];
  GBytes* bytes = g_bytes_new(data + 1, size - 1);
  GVariant* raw =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(method.type), bytes, FALSE));
  GVariant* params = g_variant_get_normal_form(raw);
  DBusMenu::Answer answer = menu->Call(method.name, params);
  if (answer.value != nullptr) {
    g_variant_unref(g_variant_ref_sink(answer.value));
  } else if (answer.error == nullptr || answer.message == nullptr) {
    std::abort();
  }
  g_variant_unref(params);
  g_variant_unref(raw);
  g_bytes_unref(bytes);
  return 0;
}
