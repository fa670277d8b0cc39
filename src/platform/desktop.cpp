/*
 * Opens files and addresses through GIO, asks the file manager and the settings portal over D-Bus,
 * and reads the pointer's place from X. Each D-Bus request opens a connection, sends one method
 * call and blocks until the answer or an error comes. A failed call says whether the service was
 * absent or lacked the method, and the public functions choose their fallback by that: opening
 * folders instead of selecting files, or asking the portal with its older method. Nothing is kept
 * here between calls.
 */
#include "platform/desktop.hpp"

#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "base/files.hpp"

namespace tovik::platform {
namespace {

// Serves both as the bus name and as the interface name in the call.
constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";

// Takes ownership of the GError: the message is copied into the Error before it is freed. Null
// gives a general message.
Error TakeError(GError* err) {
  Error e(err != nullptr ? err->message : "unknown error");
  if (err != nullptr) g_error_free(err);
  return e;
}

// A connection to the bus; unreferenced (and a private one closed) when it goes.
class Connection {
 public:
  static Result<Connection> Open(const Bus& bus) {
    GError* err = nullptr;
    // Without an address this is the session bus connection that GIO shares within the process;
    // with one, it is a new connection that belongs to this object.
    GDBusConnection* c =
        bus.address.empty()
            ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err)
            : g_dbus_connection_new_for_address_sync(
                  bus.address.c_str(),
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &err);
    if (c == nullptr) return Fail(Errorf("session bus: {}", TakeError(err)));
    return Connection(c, !bus.address.empty());
  }
  // The source is left null so that its destructor does nothing; otherwise the reference would be
  // dropped twice.
  Connection(Connection&& o) noexcept : c_(std::exchange(o.c_, nullptr)), own_(o.own_) {}
  ~Connection() {
    if (c_ == nullptr) return;
    // The shared session connection must stay open for its other users in the process, so just the
    // private one is closed.
    if (own_) g_dbus_connection_close_sync(c_, nullptr, nullptr);
    g_object_unref(c_);
  }
  GDBusConnection* Get() const { return c_; }

 private:
  Connection(GDBusConnection* c, bool own) : c_(c), own_(own) {}
  GDBusConnection* c_;
  bool own_;
};

struct CallFailure {
  Error error;
  bool no_service;              // nobody on the bus offers the service
  bool unknown_method = false;  // the service is there without that method
};

// A method call that waits for its answer; `args` is consumed.
std::expected<GVariant*, CallFailure> Call(const Bus& bus, const char* service, const char* path,
                                           const char* interface, const char* method,
                                           GVariant* args) {
  // On success the caller owns the reply and must unreference it.
  auto connection = Connection::Open(bus);
  if (!connection) {
    // The arguments arrive as a floating reference that the call would have consumed. Without a
    // call, sinking and dropping it here keeps it from leaking.
    g_variant_unref(g_variant_ref_sink(args));
    // No bus counts as no service, so ShowInExplorer falls back to opening folders here too.
    return std::unexpected(CallFailure{connection.error(), true});
  }
  GError* err = nullptr;
  // No reply type is demanded, so a caller must check the type of what it reads. The -1 takes
  // GDBus's default timeout.
  GVariant* reply =
      g_dbus_connection_call_sync(connection->Get(), service, path, interface, method, args,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
  if (reply != nullptr) return reply;
  // The error is matched before TakeError frees it.
  bool missing = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                 g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  bool unknown_method = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
  return std::unexpected(CallFailure{TakeError(err), missing, unknown_method});
}

Result<std::vector<std::string>> URIs(const std::vector<std::string>& paths) {
  std::vector<std::string> uris;
  for (const std::string& path : paths) {
    // c_str() would end at the NUL and name another file: "/tmp/a\0b" would become /tmp/a.
    if (path.find('\0') != std::string::npos) {
      return Fail(Errorf("platform: path {} holds a NUL character", Quote(path)));
    }
    // GIO makes a relative path absolute against the working directory and escapes the URI, so "a
    // b" becomes a%20b.
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    uris.emplace_back(uri);
    g_free(uri);
    g_object_unref(file);
  }
  return uris;
}

// Calls a FileManager1 method with the files; the failure tells whether a file manager is there.
std::expected<void, CallFailure> FileManager(const Bus& bus, const char* method,
                                             const std::vector<std::string>& paths) {
  auto uris = URIs(paths);
  // Bad input is not an absent service, so the callers report it rather than fall back.
  if (!uris) return std::unexpected(CallFailure{uris.error(), false});
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const std::string& uri : *uris) g_variant_builder_add(&list, "s", uri.c_str());
  // The tuple is an array of URIs and one more string, sent empty. g_variant_new consumes the
  // builder, so it needs no clearing.
  auto reply = Call(bus, kFileManager, kFileManagerPath, kFileManager, method,
                    g_variant_new("(ass)", &list, ""));
  if (!reply) return std::unexpected(reply.error());
  g_variant_unref(*reply);
  return {};
}

// A handle of 0 gives ErrNoWindowHandle; a nonzero one, such as 42, gives ErrUnsupportedPlatform.
Result<void> NoHandle(std::string_view what, uint64_t window) {
  if (window == 0) return Fail(Errorf("{}: {}", what, ErrNoWindowHandle));
  return Fail(ErrUnsupportedPlatform);
}

}  // namespace

Result<void> OpenPath(const std::string& target) {
  if (target.find('\0') != std::string::npos) {
    return Fail(Errorf("{}: {}: holds a NUL character", ErrShellExecuteFailed, Quote(target)));
  }
  std::string uri;
  // A leading slash settles that it is a path. Otherwise a scheme makes it a URI, passed on
  // unchanged: "a:b.txt" counts as one, while "notes.txt" has no scheme and is a path in the
  // working directory.
  if (!target.starts_with('/') && g_uri_peek_scheme(target.c_str()) != nullptr) {
    uri = target;
  } else {
    GFile* file = g_file_new_for_path(target.c_str());
    gchar* u = g_file_get_uri(file);
    uri = u;
    g_free(u);
    g_object_unref(file);
  }
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    return Fail(Errorf("{}: {}: {}", ErrShellExecuteFailed, target, TakeError(err)));
  }
  return {};
}

Result<void> ShowInExplorer(const std::vector<std::string>& paths, const Bus& bus) {
  if (paths.empty()) return Fail(ErrNoFiles);
  auto shown = FileManager(bus, "ShowItems", paths);
  if (shown) return {};
  // A file manager that is there but fails is reported, with no fallback.
  if (!shown.error().no_service) {
    return Fail(Errorf("FileManager1.ShowItems: {}", shown.error().error));
  }
  std::set<std::string> opened;
  for (const std::string& path : paths) {
    std::string folder = DirName(path);
    // Each folder is opened once: /a/1, /a/2 and /b/3 open /a and then /b. The first failure ends
    // the loop, and folders opened before it stay open.
    if (!opened.insert(folder).second) continue;
    if (auto r = OpenPath(folder); !r) return r;
  }
  return {};
}

Result<void> ShowInExplorer(const std::string& path, const Bus& bus) {
  return ShowInExplorer(std::vector<std::string>{path}, bus);
}

Result<void> ShowProperties(const std::vector<std::string>& paths, const Bus& bus) {
  if (paths.empty()) return Fail(ErrNoFiles);
  auto shown = FileManager(bus, "ShowItemProperties", paths);
  if (shown) return {};
  // Unlike showing files, the properties view has no substitute, so an absent file manager is an
  // error here.
  if (shown.error().no_service) {
    return Fail(Errorf("{}: no file manager: {}", ErrUnsupportedPlatform, shown.error().error));
  }
  return Fail(Errorf("FileManager1.ShowItemProperties: {}", shown.error().error));
}

Result<void> ShowProperties(const std::string& path, const Bus& bus) {
  return ShowProperties(std::vector<std::string>{path}, bus);
}

Result<std::string> AccentColor(const Bus& bus) {
  auto reply = Call(bus, kPortal, kPortalPath, kPortalSettings, "ReadOne",
                    g_variant_new("(ss)", "org.freedesktop.appearance", "accent-color"));
  // Portals before version 2 have only Read.
  if (!reply && reply.error().unknown_method) {
    reply = Call(bus, kPortal, kPortalPath, kPortalSettings, "Read",
                 g_variant_new("(ss)", "org.freedesktop.appearance", "accent-color"));
  }
  if (!reply) return Fail(Errorf("reading accent colour: {}", reply.error().error));
  // The child holds its own reference, so the reply can be dropped before the value is read.
  GVariant* value = g_variant_get_child_value(*reply, 0);
  g_variant_unref(*reply);
  // The older Read may wrap the colour in one variant more than ReadOne does, so wrappers are
  // peeled off until none is left.
  while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE("(ddd)"))) {
    // The type string belongs to the value and is copied before that is released.
    std::string type = g_variant_get_type_string(value);
    g_variant_unref(value);
    return Fail(Errorf("reading accent colour: the portal gave a value of type {}", type));
  }
  double rgb[3];
  g_variant_get(value, "(ddd)", &rgb[0], &rgb[1], &rgb[2]);
  g_variant_unref(value);
  int bytes[3];
  for (int i = 0; i < 3; ++i) {
    // Outside 0 to 1 means the user set none.
    if (!(rgb[i] >= 0 && rgb[i] <= 1)) {
      return Fail(Error("reading accent colour: no accent colour is set"));
    }
    // Rounding matters because 120/255 times 255 may land just under 120, which truncation would
    // make 119. Channels of 0, 120 and 215 give #0078d7.
    bytes[i] = static_cast<int>(std::lround(rgb[i] * 255));
  }
  return fmt::format("#{:02x}{:02x}{:02x}", bytes[0], bytes[1], bytes[2]);
}

Result<CursorPoint> CursorPos() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return Fail(Errorf("cursor position: cannot open the X display {}", Quote(name ? name : "")));
  }
  Window root = DefaultRootWindow(display), child;
  int x = 0, y = 0, wx, wy;
  unsigned int mask;
  // x and y are relative to the root window. The result is false when the pointer is not on that
  // root's screen; the display is closed before this is checked, so both outcomes release it.
  Bool same = XQueryPointer(display, root, &root, &child, &x, &y, &wx, &wy, &mask);
  XCloseDisplay(display);
  if (!same) return Fail(Error("cursor position: the pointer is on another screen"));
  return CursorPoint{x, y};
}

Result<void> MoveWindow(uint64_t window, int, int) { return NoHandle("move window", window); }
Result<void> MakePopup(uint64_t window) { return NoHandle("make popup", window); }

}  // namespace tovik::platform
