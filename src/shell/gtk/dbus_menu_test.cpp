/*
 * Checks DBusMenu's replies without a bus, by passing hand-built tuples to Call and comparing the
 * printed result with the expected text. Ask sinks and releases both the arguments and the reply,
 * so the cases need no clean-up of their own. A table holds the extreme numbers, refused or
 * accepted, and a last valid click shows that the callback still gets its index.
 */
#include "shell/gtk/dbus_menu.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace tovik::shell::gtk {
namespace {

// The reply as text, or the error's message.
std::string Ask(DBusMenu& menu, std::string_view method, GVariant* params) {
  GVariant* args = g_variant_ref_sink(params);
  DBusMenu::Answer answer = menu.Call(method, args);
  g_variant_unref(args);
  if (answer.value == nullptr) return std::string("error: ") + answer.message;
  GVariant* value = g_variant_ref_sink(answer.value);
  // FALSE leaves out type marks at the top, but the content of a variant keeps them: the root's
  // empty list prints as "[]", an item's as "@av []".
  gchar* text = g_variant_print(value, FALSE);
  std::string out = text;
  g_free(text);
  g_variant_unref(value);
  return out;
}

// An empty name list asks for all properties.
GVariant* NoNames() { return g_variant_new_strv(nullptr, 0); }

GVariant* IdArray(std::initializer_list<gint32> ids) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("ai"));
  for (gint32 id : ids) g_variant_builder_add(&b, "i", id);
  return g_variant_builder_end(&b);
}

// Every number a client on the bus sends, at its extremes: nothing overflows (the sanitized
// build stops on any), unknown items are refused, and the layout is the same for every depth
// that reaches the items.
TEST(DBusMenu, ExtremeNumbersFromTheBus) {
  std::vector<size_t> chosen;
  DBusMenu menu([&](size_t i) { chosen.push_back(i); });
  // SetLabels raises the revision from 1 to 2, which is the leading 2 in the layouts expected
  // below.
  menu.SetLabels({"Open_Tovik", "Quit"});
  const std::string full =
      "(2, (0, {'children-display': <'submenu'>}, [<(1, {'label': <'Open__Tovik'>}, @av [])>, "
      "<(2, {'label': <'Quit'>}, @av [])>]))";
  const std::string root_only = "(2, (0, {'children-display': <'submenu'>}, []))";
  const std::string no_item = "error: no such menu item";
  struct Case {
    std::string what;
    std::string_view method;
    // Floating until Ask sinks and releases it, so a case can be run once only.
    GVariant* params;
    std::string want;
  } const cases[] = {
      {"depth INT_MIN", "GetLayout", g_variant_new("(ii@as)", 0, INT_MIN, NoNames()), full},
      {"depth -1", "GetLayout", g_variant_new("(ii@as)", 0, -1, NoNames()), full},
      {"depth INT_MAX", "GetLayout", g_variant_new("(ii@as)", 0, INT_MAX, NoNames()), full},
      {"depth 0", "GetLayout", g_variant_new("(ii@as)", 0, 0, NoNames()), root_only},
      {"parent INT_MIN", "GetLayout", g_variant_new("(ii@as)", INT_MIN, -1, NoNames()), no_item},
      {"parent INT_MAX", "GetLayout", g_variant_new("(ii@as)", INT_MAX, -1, NoNames()), no_item},
      {"property of INT_MAX", "GetProperty", g_variant_new("(is)", INT_MAX, "label"), no_item},
      {"property of INT_MIN", "GetProperty", g_variant_new("(is)", INT_MIN, "label"), no_item},
      {"event of INT_MAX", "Event",
       g_variant_new("(isvu)", INT_MAX, "clicked", g_variant_new_int32(0), UINT_MAX), no_item},
      {"event of INT_MIN", "Event",
       g_variant_new("(isvu)", INT_MIN, "clicked", g_variant_new_int32(0), 0u), no_item},
      {"show INT_MIN", "AboutToShow", g_variant_new("(i)", INT_MIN), no_item},
      {"group of extremes", "GetGroupProperties",
       g_variant_new("(@ai@as)", IdArray({INT_MIN, INT_MAX, 2}), NoNames()),
       "([(2, {'label': <'Quit'>})],)"},
      {"show group of extremes", "AboutToShowGroup",
       g_variant_new("(@ai)", IdArray({INT_MIN, 1, INT_MAX})), "([], [-2147483648, 2147483647])"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(menu, c.method, c.params), c.want) << c.what;
  // The clicks on INT_MAX and INT_MIN were refused before reaching the callback.
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(
      Ask(menu, "Event", g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), UINT_MAX)),
      "()");
  // Id 2 is the second label, index 1.
  EXPECT_EQ(chosen, std::vector<size_t>{1});
}

}  // namespace
}  // namespace tovik::shell::gtk
