// The window manager's EWMH properties over a private xcb connection, as the foreground query
// and the foreground watch read them.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"

namespace tovik::platform {

// An xcb reply or event, freed as xcb asks.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeReply>;

struct EwmhConnection {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn{nullptr, xcb_disconnect};
  xcb_window_t root = XCB_WINDOW_NONE;
  // XCB_ATOM_NONE for a name the server could not make.
  xcb_atom_t active = XCB_ATOM_NONE, state = XCB_ATOM_NONE, fullscreen = XCB_ATOM_NONE,
             pid = XCB_ATOM_NONE;
};

// The default display's connection with its screen's root window and the atoms above.
Result<std::unique_ptr<EwmhConnection>> ConnectEwmh();

// A window property asked for; its answer is taken by Values. Asking for several before taking
// any answer costs one round trip for all of them.
std::optional<xcb_get_property_cookie_t> Ask(xcb_connection_t* conn, xcb_window_t window,
                                             xcb_atom_t property, xcb_atom_t type);

// The 32-bit values of a property asked for, or none when it is not set.
std::optional<std::vector<uint32_t>> Values(xcb_connection_t* conn,
                                            std::optional<xcb_get_property_cookie_t> asked);

}  // namespace tovik::platform
