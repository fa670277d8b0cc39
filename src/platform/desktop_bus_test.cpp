// The D-Bus helpers against a private bus of the test's own (its dbus-daemon started and
// stopped by PID) with a small file manager and settings portal on it. The bus starts none of
// the machine's services, so a file manager installed on the machine never answers in the fake's
// place.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/testing/temp_dir.hpp"
#include "platform/desktop.hpp"

extern char** environ;

namespace tovik::platform {
namespace {

// GDBus answers calls from this description: a method it doesn't list gets an unknown-method error
// without reaching OnCall. @READ@ is a placeholder that FakeDesktop replaces with the portal's
// method name.
constexpr const char* kInterfaces = R"xml(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="@READ@">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
  </interface>
</node>)xml";

// A dbus-daemon of the test's own, from its own copy of the tests' bus configuration: it starts
// only the services in its folder's "services", which is empty.
class PrivateBus {
 public:
  // A step that fails leaves address_ empty, which the fixture's SetUp reports as a daemon that
  // did not start.
  PrivateBus() {
    if (folder_.path().empty()) return;
    const std::string config = folder_.Path("bus.conf");
    std::error_code not_copied;
    std::filesystem::copy_file(TOVIK_SESSION_BUS_CONFIG, config, not_copied);
    if (not_copied) return;
    // Both arguments are kept in named strings because argv holds pointers into them until the
    // spawn.
    const std::string config_arg = "--config-file=" + config;
    // With unix:dir the daemon picks the socket's name inside the folder, so the real address has
    // to be read back from its output.
    const std::string address_arg = "--address=unix:dir=" + folder_.path();
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's standard output becomes the pipe's write end, and --print-address=1 writes the
    // address there. --nofork keeps the daemon in the spawned process, so pid_ is the process to
    // stop.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), address_arg.c_str(),
                          "--nofork",    "--nopidfile",      "--print-address=1",
                          nullptr};
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      // After a failed spawn the PID has no defined value; 0 tells the destructor that there is
      // nothing to stop.
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Reading blocks until the daemon prints its address. The parent's write end is closed first,
    // so a daemon that exits early gives end of file instead of a wait without end.
    FILE* f = ::fdopen(out[0], "r");
    char line[1024];
    if (f != nullptr && std::fgets(line, sizeof(line), f) != nullptr) {
      address_ = line;
      while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    }
    if (f != nullptr) std::fclose(f);
  }
  ~PrivateBus() {
    // The guard matters because kill with PID 0 would signal the test's own process group. After
    // SIGTERM the wait reaps the daemon, and the folder with its socket is removed after that,
    // when the members are destroyed.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& Address() const { return address_; }

 private:
  test::TempDir folder_{"bus"};
  pid_t pid_ = 0;
  std::string address_;
};

// The file manager and the portal, answering on a thread of their own.
class FakeDesktop {
 public:
  struct Call {
    std::string method;
    std::vector<std::string> uris;
  };

  // `read` is the portal's method for one setting: "ReadOne", or "Read" before version 2.
  FakeDesktop(const std::string& address, std::vector<const char*> names, GVariant* accent,
              std::string read = "ReadOne")
      : accent_(accent) {
    // These locals carry the handshake with the new thread: the constructor waits on them until
    // the objects are registered and the names have been asked for.
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
    std::string interfaces = kInterfaces;
    interfaces.replace(interfaces.find("@READ@"), 6, read);
    thread_ = std::thread([&, names] {
      GMainContext* context = g_main_context_new();
      // GDBus delivers calls in the context that is the thread's default when an object is
      // registered. Pushing it first makes OnCall run on this thread, inside the loop below.
      g_main_context_push_thread_default(context);
      loop_ = g_main_loop_new(context, FALSE);
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaces.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeDesktop::OnCall, nullptr, nullptr, {}};
      // Both interfaces are registered whatever names the test asks for; the names decide which
      // service a caller can find.
      for (GDBusInterfaceInfo** i = node->interfaces; *i != nullptr; ++i) {
        const char* path = std::string_view((*i)->name).starts_with("org.freedesktop.portal")
                               ? "/org/freedesktop/portal/desktop"
                               : "/org/freedesktop/FileManager1";
        g_dbus_connection_register_object(connection_, path, *i, &vtable, this, nullptr, nullptr);
      }
      g_dbus_node_info_unref(node);
      for (const char* name : names) {
        // Names are requested after the objects are registered, so a caller that finds the name
        // finds its methods too.
        GVariant* r = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (r != nullptr) g_variant_unref(r);
      }
      {
        std::lock_guard lock(mu);
        ready = true;
      }
      cv.notify_all();
      g_main_loop_run(loop_);
      // Closing the connection gives the names back to the bus, so a later FakeDesktop in the same
      // test can take them.
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    // Holds the test back until the setup is done, so its first call already has someone to answer
    // it.
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ready; });
  }
  ~FakeDesktop() {
    // Quitting ends the loop on the other thread, and joining waits for its cleanup. accent_ is
    // released after that because OnCall reads it.
    g_main_loop_quit(loop_);
    thread_.join();
    if (accent_ != nullptr) g_variant_unref(accent_);
  }
  std::vector<Call> Calls() {
    // The list is copied under the lock because OnCall appends to it from the other thread.
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer self) {
    auto* d = static_cast<FakeDesktop*>(self);
    // The prefix matches ReadOne and Read alike; the setting's name in the arguments is not looked
    // at.
    if (std::string_view(method).starts_with("Read")) {
      if (d->accent_ == nullptr) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
      } else {
        // accent_ is no longer floating, since the tests sink it, so the new tuple adds a
        // reference of its own and the value can be sent again.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", d->accent_));
      }
      return;
    }
    Call call{method, {}};
    GVariantIter* iter;
    const gchar* startup;
    // The iterator has to be freed, while the strings read with &s are borrowed from params, so
    // each URI is copied into the record.
    g_variant_get(params, "(as&s)", &iter, &startup);
    const gchar* uri;
    while (g_variant_iter_next(iter, "&s", &uri)) call.uris.emplace_back(uri);
    g_variant_iter_free(iter);
    {
      // Recorded before the answer is sent, so once the caller's function returns its call is
      // already in Calls().
      std::lock_guard lock(d->mu_);
      d->calls_.push_back(std::move(call));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // One reference owned by this object, or null for a portal that does not have the setting.
  GVariant* accent_;
  // Started in the constructor's body, when the mutex and the list declared after it already
  // exist.
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mu_;
  std::vector<Call> calls_;
};

class DesktopBus : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test's body, so no test runs against an empty
  // address, which would mean the user's own session bus.
  void SetUp() override { ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start"; }
  PrivateBus bus;
};

TEST_F(DesktopBus, FilesAreShownAndTheirPropertiesAskedForInOneCall) {
  FakeDesktop desktop(bus.Address(), {"org.freedesktop.FileManager1"}, nullptr);
  Bus to{bus.Address()};
  ASSERT_TRUE(ShowInExplorer(std::vector<std::string>{"/tmp/a b.txt", "/tmp/100%.png"}, to));
  ASSERT_TRUE(ShowProperties("/tmp/x\"y.txt", to));
  auto calls = desktop.Calls();
  // Three files in two calls: the first two went together in one ShowItems. No waiting is needed,
  // as each function returns after its answer.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "ShowItems");
  EXPECT_EQ(calls[0].uris,
            (std::vector<std::string>{"file:///tmp/a%20b.txt", "file:///tmp/100%25.png"}));
  EXPECT_EQ(calls[1].method, "ShowItemProperties");
  EXPECT_EQ(calls[1].uris, (std::vector<std::string>{"file:///tmp/x%22y.txt"}));
}

TEST_F(DesktopBus, WithoutAFileManager) {
  Bus to{bus.Address()};
  // Nobody owns the file manager's name on this bus, so the call fails as an absent service.
  auto properties = ShowProperties("/tmp/a.txt", to);
  ASSERT_FALSE(properties);
  EXPECT_TRUE(Is(properties.error(), ErrUnsupportedPlatform)) << properties.error().Message();
  // Showing falls back to opening the folder with the default program. A folder that is gone
  // has none, so the opening's own error comes back and no program of the machine starts.
  test::TempDir dir("shown");
  auto shown = ShowInExplorer(dir.Path("gone/a.txt"), to);
  ASSERT_FALSE(shown);
  EXPECT_TRUE(Is(shown.error(), ErrShellExecuteFailed)) << shown.error().Message();
  // An empty list is refused before the bus is asked, so the fallback plays no part.
  EXPECT_TRUE(Is(ShowInExplorer(std::vector<std::string>{}, to).error(), ErrNoFiles));
}

TEST_F(DesktopBus, TheAccentColourComesFromThePortal) {
  {
    // Sinking the value gives the fake a full reference to own. Each block's end destroys its
    // portal, which frees the name for the next one. The channels 120 and 215 are 78 and d7 in
    // hex.
    FakeDesktop portal(bus.Address(), {"org.freedesktop.portal.Desktop"},
                       g_variant_ref_sink(g_variant_new("(ddd)", 0.0, 120.0 / 255, 215.0 / 255)));
    EXPECT_EQ(AccentColor({bus.Address()}), "#0078d7");
  }
  {
    // Outside 0 to 1: the user chose none.
    FakeDesktop portal(bus.Address(), {"org.freedesktop.portal.Desktop"},
                       g_variant_ref_sink(g_variant_new("(ddd)", -1.0, -1.0, -1.0)));
    EXPECT_FALSE(AccentColor({bus.Address()}));
  }
  {
    // The portal is there but answers that the setting isn't found, which is an error and no
    // reason to try Read.
    FakeDesktop portal(bus.Address(), {"org.freedesktop.portal.Desktop"}, nullptr);
    EXPECT_FALSE(AccentColor({bus.Address()}));
  }
  {
    // A portal that knows no ReadOne is asked with Read.
    FakeDesktop portal(bus.Address(), {"org.freedesktop.portal.Desktop"},
                       g_variant_ref_sink(g_variant_new("(ddd)", 0.0, 120.0 / 255, 215.0 / 255)),
                       "Read");
    EXPECT_EQ(AccentColor({bus.Address()}), "#0078d7");
  }
  // The last portal is gone by now, so this is the case of no service at all.
  auto absent = AccentColor({bus.Address()});
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().Message().starts_with("reading accent colour: "));
}

TEST(Desktop, OpenPathRefusesNUL) {
  // The 8 bytes are six for /tmp/a, the NUL and the b. Without the length the string would end at
  // /tmp/a and the check would not be reached.
  auto r = OpenPath(std::string("/tmp/a\0b", 8));
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrShellExecuteFailed));
  // It has a scheme and no leading slash, so it goes to GIO unchanged as a URI, and with no
  // program registered for that scheme the launch fails.
  auto unknown = OpenPath("tovik-no-such-scheme:thing");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(Is(unknown.error(), ErrShellExecuteFailed));
}

TEST(Desktop, WindowHelpersLeaveTheWorkToTheShell) {
  EXPECT_TRUE(Is(MoveWindow(0, 1, 2).error(), ErrNoWindowHandle));
  EXPECT_TRUE(Is(MakePopup(0).error(), ErrNoWindowHandle));
  // 42 stands for a nonzero handle; it is not looked up, so no window needs to exist.
  EXPECT_TRUE(Is(MoveWindow(42, 1, 2).error(), ErrUnsupportedPlatform));
  EXPECT_TRUE(Is(MakePopup(42).error(), ErrUnsupportedPlatform));
}

}  // namespace
}  // namespace tovik::platform
