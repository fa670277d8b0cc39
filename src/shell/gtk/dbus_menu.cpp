/*
 * Answers com.canonical.dbusmenu calls from a flat list of labels. Call unpacks the arguments,
 * checks ids with Known and builds replies from Entry and Properties, while Event turns a click
 * into an index for the callback. An item's id is its position plus one, so after SetLabels the
 * same id may stand for another label. Helpers hand on floating GVariants, which the enclosing
 * g_variant_new or builder takes over.
 */
#include "shell/gtk/dbus_menu.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tovik::shell::gtk {
namespace {

constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// dbusmenu reads "_" as the mark of an access key; ours are plain text.
std::string MenuLabel(std::string_view label) {
  std::string escaped;
  for (char c : label) {
    // Doubled, an underscore is shown as itself: "Open_Tovik" goes out as "Open__Tovik".
    if (c == '_') escaped += '_';
    escaped += c;
  }
  return escaped;
}

std::vector<std::string> Strings(GVariant* strv) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, strv);
  // The "&s" format lends a pointer into the array, so each string is copied before the caller
  // releases it.
  const gchar* s = nullptr;
  while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
  return out;
}

std::vector<int> Ids(GVariant* ai) {
  std::vector<int> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, ai);
  gint32 id = 0;
  while (g_variant_iter_next(&iter, "i", &id)) out.push_back(id);
  return out;
}

GVariant* IdList(const std::vector<int>& ids) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("ai"));
  for (int id : ids) g_variant_builder_add(&list, "i", id);
  return g_variant_builder_end(&list);
}

DBusMenu::Answer NoSuchItem() { return {.error = kInvalidArgs, .message = "no such menu item"}; }

DBusMenu::Answer Reply(GVariant* value) { return {.value = value}; }

}  // namespace

DBusMenu::DBusMenu(std::function<void(size_t)> choose) : choose_(std::move(choose)) {}

void DBusMenu::SetLabels(std::vector<std::string> labels) {
  labels_ = std::move(labels);
  ++revision_;
}

// Empty `names` asks for all properties; a name the item lacks is left out of the dictionary. The
// id must have passed Known, since labels_[id - 1] is not checked here.
GVariant* DBusMenu::Properties(int id, const std::vector<std::string>& names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  auto wanted = [&](const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
  };
  if (id == 0) {
    if (wanted("children-display")) {
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
  } else if (wanted("label")) {
    g_variant_builder_add(&props, "{sv}", "label",
                          g_variant_new_string(MenuLabel(labels_[id - 1]).c_str()));
  }
  return g_variant_builder_end(&props);
}

GVariant* DBusMenu::Entry(int id, int depth, const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children, so the recursion ends one level down. Depth 1 builds the items
  // with depth 0; -1 is passed on as it is.
  if (id == 0 && depth != 0) {
    // A negative depth asks for every level; any client on the bus may send the smallest one.
    const int below = depth < 0 ? depth : depth - 1;
    for (size_t i = 0; i < labels_.size(); ++i) {
      g_variant_builder_add(&children, "v", Entry(static_cast<int>(i) + 1, below, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", id, Properties(id, names), &children);
}

bool DBusMenu::Event(int id, const char* event) {
  if (!Known(id)) return false;
  // Id 2 calls choose_ with index 1. A click on the root or another event on a known item counts
  // as handled and does nothing.
  if (id > 0 && std::strcmp(event, "clicked") == 0) choose_(static_cast<size_t>(id) - 1);
  return true;
}

DBusMenu::Answer DBusMenu::Call(std::string_view m, GVariant* params) {
  if (m == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    GVariant* names = nullptr;
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    std::vector<std::string> wanted = Strings(names);
    g_variant_unref(names);
    if (!Known(parent)) return NoSuchItem();
    return Reply(g_variant_new("(u@(ia{sv}av))", revision_, Entry(parent, depth, wanted)));
  } else if (m == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    std::vector<int> asked = Ids(ids);
    std::vector<std::string> wanted = Strings(names);
    g_variant_unref(ids);
    g_variant_unref(names);
    if (asked.empty()) {
      // No ids means all of them: with two labels this asks for 0, 1 and 2.
      for (int id = 0; Known(id); ++id) asked.push_back(id);
    }
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    for (int id : asked) {
      // An unknown id is left out of the reply instead of failing the whole call.
      if (Known(id)) {
        g_variant_builder_add(&out, "(i@a{sv})", id, Properties(id, wanted));
      }
    }
    return Reply(g_variant_new("(a(ia{sv}))", &out));
  } else if (m == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    if (!Known(id)) return NoSuchItem();
    // Sunk, the dictionary has an owner and can be released once the lookup has returned its own
    // reference to the value.
    GVariant* props = g_variant_ref_sink(Properties(id, {name}));
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    g_variant_unref(props);
    if (value == nullptr) return {.error = kInvalidArgs, .message = "no such property"};
    GVariant* reply = g_variant_new("(v)", value);
    g_variant_unref(value);
    return Reply(reply);
  } else if (m == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    if (!Event(id, event)) return NoSuchItem();
    return Reply(g_variant_new("()"));
  } else if (m == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    std::vector<int> unknown;
    gint32 id = 0;
    const gchar* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      // The known items' events take effect even when others in the group are unknown; those ids
      // are sent back.
      if (!Event(id, event)) unknown.push_back(id);
    }
    g_variant_iter_free(events);
    return Reply(g_variant_new("(@ai)", IdList(unknown)));
  } else if (m == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(params, "(i)", &id);
    if (!Known(id)) return NoSuchItem();
    // FALSE says that no new layout is needed before showing: labels change only through
    // SetLabels.
    return Reply(g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(params, "(@ai)", &ids);
    std::vector<int> unknown;
    for (int id : Ids(ids)) {
      if (!Known(id)) unknown.push_back(id);
    }
    g_variant_unref(ids);
    // The first list names items to fetch anew, here none, the second the ids not found.
    return Reply(g_variant_new("(@ai@ai)", IdList({}), IdList(unknown)));
  }
  return {.error = "org.freedesktop.DBus.Error.UnknownMethod", .message = "no such method"};
}

}  // namespace tovik::shell::gtk
