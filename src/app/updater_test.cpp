/*
 * Checks which builds get an updater and which installers it agrees to start. The first test feeds
 * newUpdater one gap at a time and tells the outcomes apart by null, sentinel or message. The
 * InstallTest cases write real shell scripts, signed or not, and let Install run them; a script
 * that runs leaves a report file in the temporary folder, which is how the tests see what was
 * started and with what arguments.
 */
#include "app/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing/eventually.hpp"
#include "base/testing/temp_dir.hpp"
#include "platform/signature.hpp"
#include "platform/testing/signing.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::testing::KeyPair;

// The lookup answers for XDG_CACHE_HOME alone, so the result doesn't depend on the environment of
// the machine that runs the tests.
UpdaterBuild Build(std::string feed, std::string key) {
  return UpdaterBuild{
      .Feed = std::move(feed), .Key = std::move(key), .Env = [](const std::string& name) {
        return name == "XDG_CACHE_HOME" ? std::optional<std::string>("/cache/home") : std::nullopt;
      }};
}

TEST(NewUpdater, OnlyDirectBuildsWithAFeedAndAKeyHaveOne) {
  const std::string key(32, 'k');
  auto store = newUpdater("store", "2.0.1", Build("https://dl.example/releases/x64/", key));
  // The result and the pointer inside it are checked separately, because a store build succeeds
  // with a null updater.
  ASSERT_TRUE(store) << store.error().Message();
  EXPECT_EQ(*store, nullptr);

  auto no_feed = newUpdater("direct", "2.0.1", Build("", key));
  ASSERT_FALSE(no_feed);
  EXPECT_TRUE(Is(no_feed.error(), ErrNoUpdateSource));
  // Without a feed a missing key is no further fault.
  auto neither = newUpdater("direct", "2.0.1", Build("", ""));
  ASSERT_FALSE(neither);
  EXPECT_TRUE(Is(neither.error(), ErrNoUpdateSource));
  auto no_key = newUpdater("direct", "2.0.1", Build("https://dl.example/releases/x64/", ""));
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().Message(), "this build has no publisher key");
  EXPECT_FALSE(Is(no_key.error(), ErrNoUpdateSource));

  UpdaterBuild homeless = Build("https://dl.example/releases/x64/", key);
  // Feed and key are both in order here, so the search for the cache folder is the step that
  // fails.
  homeless.Env = [](const std::string&) { return std::nullopt; };
  auto no_cache = newUpdater("direct", "2.0.1", homeless);
  ASSERT_FALSE(no_cache);
  EXPECT_TRUE(no_cache.error().Message().starts_with("finding $XDG_CACHE_HOME: "));

  auto made = newUpdater("direct", "2.0.1", Build("https://dl.example/releases/x64/", key));
  ASSERT_TRUE(made) << made.error().Message();
  // newUpdater returns the interface type; the cast gets at the client it was built with.
  auto* updater = dynamic_cast<desktopUpdater*>(made->get());
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->Client().Feed, "https://dl.example/releases/x64/");
  EXPECT_EQ(updater->Client().Current, "2.0.1");
  EXPECT_EQ(updater->Client().Dir, "/cache/home/tovik-updater/pending");
  EXPECT_NE(updater->Client().HTTP, nullptr);
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A descriptor this process holds without close-on-exec: the installer must not get it.
    leak_ = ::open("/dev/null", O_RDONLY);
  }
  void TearDown() override { ::close(leak_); }

  // A script that writes its arguments, whether it leads its own session and whether it got
  // the leaked descriptor, then ends before the signature's bytes.
  std::string Installer() const {
    // The report is written to ran.tmp and then renamed, so whoever finds "ran" finds it complete.
    // Field 6 of /proc/PID/stat is the session id, which equals the shell's own pid only when it
    // leads a session. Field 2 is the script's file name, so a name with a space in it would shift
    // the count.
    std::string out = (dir_ / "ran").string();
    return "#!/bin/sh\n{ printf '%s\\n' \"$@\"\n"
           "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session\n"
           "  [ -e /proc/$$/fd/" +
           std::to_string(leak_) + " ] && echo leaked\n} > '" + out + ".tmp'\nmv '" + out +
           ".tmp' '" + out + "'\nexit 0\n";
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    // The execute bit is needed here, as Install runs the file itself.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // Waits for the installer's report (its start is the event, not a moment in time).
  std::optional<std::string> Ran() const {
    fs::path ran = dir_ / "ran";
    if (!test::Eventually([&] { return fs::exists(ran); })) return std::nullopt;
    std::ifstream in(ran);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempDir temp_{"install"};
  // Initialised from temp_, so it must stay declared after it.
  const fs::path dir_ = temp_.path();
  int leak_ = -1;
};

TEST_F(InstallTest, OnlyAnInstallerSignedByThePublisherStarts) {
  KeyPair publisher, other;
  // An empty client will do, because Install uses only the key.
  desktopUpdater updater(update::Client{}, publisher.public_key);

  auto unsigned_one = updater.Install(Write("unsigned.run", Installer()));
  ASSERT_FALSE(unsigned_one);
  EXPECT_TRUE(Is(unsigned_one.error(), platform::ErrUntrustedPublisher));
  auto foreign =
      updater.Install(Write("foreign.run", platform::testing::Signed(other, Installer())));
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(Is(foreign.error(), platform::ErrUntrustedPublisher));
  // Refused before anything was started.
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
  // The script writes here before it renames, so a run still under way would show up under this
  // name.
  EXPECT_FALSE(fs::exists(dir_ / "ran.tmp"));

  ASSERT_TRUE(
      updater.Install(Write("good.run", platform::testing::Signed(publisher, Installer()))));
  // The whole report is compared, so a "leaked" line at its end would fail the test as well.
  EXPECT_EQ(Ran(), "--updated\n/S\n--force-run\nown-session\n");
}

TEST_F(InstallTest, AnInstallerThatCannotStartSaysSo) {
  KeyPair publisher;
  desktopUpdater updater(update::Client{}, publisher.public_key);
  std::string path = Write("noexec.run", platform::testing::Signed(publisher, Installer()));
  // The signature is good, so without the execute bit it is the start that fails and not the check
  // before it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  auto r = updater.Install(path);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("starting installer: ")) << r.error().Message();
}

}  // namespace
}  // namespace tovik::app
