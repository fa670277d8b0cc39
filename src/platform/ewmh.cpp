/*
 * Opens an X connection, looks up the atoms that the property reads need, and splits each property
 * read into a request and an answer. Ask sends the request and returns a cookie; Values waits for
 * the reply and copies its numbers out. A missing atom travels through both as an empty optional,
 * so callers need no check of their own between the two.
 */
#include "platform/ewmh.hpp"

#include <array>
#include <string_view>

namespace tovik::platform {

Result<std::unique_ptr<EwmhConnection>> ConnectEwmh() {
  auto made = std::make_unique<EwmhConnection>();
  int screen_number = 0;
  made->conn.reset(xcb_connect(nullptr, &screen_number));
  xcb_connection_t* c = made->conn.get();
  // xcb_connect returns a connection object even when it fails, so the error has to be read from
  // it, and the owner set above releases it on this return too.
  if (int err = xcb_connection_has_error(c)) {
    return Fail(Errorf("platform: connecting to the X server: error {}", err));
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return Fail(Error("platform: the X server has no such screen"));
  made->root = screens.data->root;

  const std::array<std::pair<std::string_view, xcb_atom_t*>, 4> atoms = {{
      {"_NET_ACTIVE_WINDOW", &made->active},
      {"_NET_WM_STATE", &made->state},
      {"_NET_WM_STATE_FULLSCREEN", &made->fullscreen},
      {"_NET_WM_PID", &made->pid},
  }};
  // All asked before any answer is taken: one round trip. A name not made yet is made, so a
  // window manager that starts later is heard.
  std::array<xcb_intern_atom_cookie_t, atoms.size()> asked;
  for (size_t i = 0; i < atoms.size(); ++i) {
    const std::string_view name = atoms[i].first;
    asked[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data());
  }
  for (size_t i = 0; i < atoms.size(); ++i) {
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, asked[i], nullptr));
    // Without a reply the atom stays XCB_ATOM_NONE, which Ask later turns into no request at all.
    if (reply) *atoms[i].second = reply->atom;
  }
  return made;
}

std::optional<xcb_get_property_cookie_t> Ask(xcb_connection_t* conn, xcb_window_t window,
                                             xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  // The length counts 32-bit units, so at most 1024 values are fetched and a longer property is
  // cut there.
  return xcb_get_property(conn, 0, window, property, type, 0, 1024);
}

std::optional<std::vector<uint32_t>> Values(xcb_connection_t* conn,
                                            std::optional<xcb_get_property_cookie_t> asked) {
  if (!asked) return std::nullopt;
  Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, *asked, nullptr));
  // A property of another type than the one asked for comes back without its data, so the result
  // can also be an empty list; callers check for that before taking the first value.
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) return std::nullopt;
  auto* values = static_cast<uint32_t*>(xcb_get_property_value(reply.get()));
  int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<uint32_t>(values, values + count);
}

}  // namespace tovik::platform
