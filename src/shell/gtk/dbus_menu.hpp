// The tray icon's menu as com.canonical.dbusmenu gives it: a root (id 0) holding one entry per
// label. GLib only and free of the bus, so whatever a client on the user's bus can send is
// answered, and tested, without one.
#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::shell::gtk {

class DBusMenu {
 public:
  // `choose` hears the index of each label clicked.
  explicit DBusMenu(std::function<void(size_t)> choose);

  // New labels; the layout's revision goes up.
  void SetLabels(std::vector<std::string> labels);
  unsigned Revision() const { return revision_; }

  struct Answer {
    GVariant* value = nullptr;  // the reply's tuple (floating); null with an error
    const char* error = nullptr;
    const char* message = nullptr;
  };
  // The answer to one of the interface's methods; `params` is the tuple of its in-arguments, of
  // the types the interface declares (the bus checks them).
  Answer Call(std::string_view method, GVariant* params);

 private:
  // One menu entry (ia{sv}av) and its properties.
  GVariant* Entry(int id, int depth, const std::vector<std::string>& names) const;
  GVariant* Properties(int id, const std::vector<std::string>& names) const;
  bool Known(int id) const { return id >= 0 && static_cast<size_t>(id) <= labels_.size(); }
  // A menu event; false for an unknown item.
  bool Event(int id, const char* event);

  const std::function<void(size_t)> choose_;
  std::vector<std::string> labels_;
  unsigned revision_ = 1;
};

}  // namespace tovik::shell::gtk
