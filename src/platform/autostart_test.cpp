/*
 * Tests autostart entries both as text and by starting them. The fixture points XDG_CONFIG_HOME at
 * a temporary folder through its own Getenv, so the user's real entries are not touched. One test
 * compares ExecLine's output with exact strings; another writes entries for scripts in oddly named
 * folders and launches them through GLib and through the gio tool, checking the arguments that
 * arrive. The rest cover the round trip of writing, reading and removing, entries made by other
 * programs, and refused names. The commands gio and desktop-file-validate must be on the PATH.
 */
#include "platform/autostart.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/files.hpp"
#include "base/testing/eventually.hpp"

namespace tovik::platform {
namespace {

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder;
    // removing it first clears what an earlier process with the same id left.
    config =
        std::filesystem::temp_directory_path() / ("tovik-autostart-" + std::to_string(getpid()));
    std::filesystem::remove_all(config);
    // HOME is reported as unset too, so code that ignored XDG_CONFIG_HOME would fail instead of
    // falling back to the real home folder.
    env = [this](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_CONFIG_HOME") return config.string();
      return std::nullopt;
    };
  }
  void TearDown() override { std::filesystem::remove_all(config); }

  std::filesystem::path config;
  Getenv env;
};

TEST(ExecLine, QuotesEachArgumentAsDesktopEntriesDo) {
  EXPECT_EQ(ExecLine({"/opt/Tovik/tovik"}), "\"/opt/Tovik/tovik\"");
  EXPECT_EQ(ExecLine({"/a b/$x\"`\\", "--hidden"}), "\"/a b/\\$x\\\"\\`\\\\\" \"--hidden\"");
  // A program path with a "%" is handed to the shell, which the launcher finds.
  EXPECT_EQ(
      ExecLine({"/opt/100%/%u%%", "50%"}),
      "\"/bin/sh\" \"-c\" \"exec \\\"\\$0\\\" \\\"\\$@\\\"\" \"/opt/100%%/%%u%%%%\" \"50%%\"");
}

// Runs the entry the way a session starts it: through GLib's launcher in this process, or
// through the "gio launch" tool; false when the launcher refused it.
bool LaunchInProcess(const std::string& file) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
  if (info == nullptr) return false;
  GPid pid = 0;
  GError* err = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the program a direct child of this process, which waitpid
  // below needs; the callback hands out its pid.
  gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid child, gpointer data) { *static_cast<GPid*>(data) = child; }, &pid,
      &err);
  g_object_unref(info);
  if (!launched) {
    ADD_FAILURE() << err->message;
    g_error_free(err);
    return false;
  }
  int status = 0;
  // Waiting for the exit means the script's output is complete when this returns, so the caller
  // can read it at once.
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LaunchWithGio(const std::string& file) {
  std::string quoted;
  // A single quote can't be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes it'\''s.
  for (char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return std::system(("gio launch '" + quoted + "'").c_str()) == 0;
}

// The entry starts the program at its path whatever the path holds, with its arguments: a
// script there writes the arguments it was given beside itself.
TEST_F(Autostart, TheEntryStartsTheProgramAtItsPath) {
  // The folders cover a plain path, characters that a shell or the Exec quoting treats specially,
  // percent signs that take the /bin/sh route, and both kinds together.
  const std::string folders[] = {
      "plain",
      "a $HOME `id` \"q\" 'single' \\b",
      "100% %u %%",
      "50%off \"quoted\" back\\slash $PATH",
  };
  for (const std::string& folder : folders) {
    std::filesystem::path dir = config / folder;
    std::filesystem::create_directories(dir);
    std::string program = (dir / "run").string();
    // The script appends, so two launches leave two lines. "$0.out" lands beside the script only
    // if it was started by its full path.
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> \"$0.out\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The argument "100%" checks that the doubled percent sign comes back as one, even when the
    // program's own path has none.
    ASSERT_TRUE(SetRunAtLogin("Tovik", ExecLine({program, "--hidden", "100%"}), true, env));
    std::string file = (config / "autostart/Tovik.desktop").string();
    EXPECT_EQ(std::system(("desktop-file-validate '" + file + "' >/dev/null").c_str()), 0)
        << folder;

    ASSERT_TRUE(LaunchInProcess(file)) << folder;
    // Exactly one line shows that the program ran once and that its arguments were neither split
    // nor expanded.
    EXPECT_EQ(ReadFile(program + ".out").value_or("<not started>"), "--hidden 100%\n") << folder;
    // The tool returns once it started the program, which then writes its line.
    ASSERT_TRUE(LaunchWithGio(file)) << folder;
    EXPECT_TRUE(test::Eventually([&] {
      return ReadFile(program + ".out").value_or("") == "--hidden 100%\n--hidden 100%\n";
    })) << folder
        << ": " << ReadFile(program + ".out").value_or("<not started>");
  }
}

TEST_F(Autostart, AnEntryIsWrittenReadBackAndRemoved) {
  std::string command = ExecLine({"/home/u/my apps/tovik\\x"});
  ASSERT_TRUE(SetRunAtLogin("Tovik", command, true, env));
  // Writing twice writes the same entry.
  ASSERT_TRUE(SetRunAtLogin("Tovik", command, true, env));
  std::string file = (config / "autostart/Tovik.desktop").string();
  auto text = ReadFile(file);
  ASSERT_TRUE(text);
  // The C++ literal stands for four backslashes in the file: one in the path, doubled by ExecLine
  // and doubled again when the entry is written.
  EXPECT_NE(text->find("Exec=\"/home/u/my apps/tovik\\\\\\\\x\"\n"), std::string::npos) << *text;
  EXPECT_EQ(std::system(("desktop-file-validate '" + file + "'").c_str()), 0) << *text;

  auto entries = RunAtLoginEntries(env);
  ASSERT_TRUE(entries);
  // Reading gives back the ExecLine string itself, not the bare path, so callers compare quoted
  // commands.
  EXPECT_EQ(*entries, (std::map<std::string, std::string>{{"Tovik", command}}));

  ASSERT_TRUE(SetRunAtLogin("Tovik", command, false, env));
  EXPECT_FALSE(std::filesystem::exists(file));
  // Removing an entry that is already gone succeeds as well.
  EXPECT_TRUE(SetRunAtLogin("Tovik", command, false, env));
  EXPECT_TRUE(RunAtLoginEntries(env)->empty());
}

TEST_F(Autostart, EntriesOfOthersHiddenOnesAndNoFolder) {
  // SetUp creates no folder, so this reads a place that doesn't exist: an empty map, not an error.
  EXPECT_TRUE(RunAtLoginEntries(env)->empty());
  std::filesystem::create_directories(config / "autostart");
  // An entry that SetRunAtLogin didn't write is listed too, its Exec value unchanged, quotes
  // included.
  std::ofstream(config / "autostart/old.desktop") << "[Desktop Entry]\nType=Application\n"
                                                     "Name=Old\nExec=\"/opt/old/tovik.exe\"\n";
  // This one has an Exec value, so only Hidden=true can keep it out of the result.
  std::ofstream(config / "autostart/gone.desktop") << "[Desktop Entry]\nName=G\nExec=g\n"
                                                      "Hidden=true\n";
  std::ofstream(config / "autostart/notes.txt") << "x";
  auto entries = RunAtLoginEntries(env);
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::map<std::string, std::string>{{"old", "\"/opt/old/tovik.exe\""}}));
}

TEST_F(Autostart, NamesThatAreNoFileNameAreRefused) {
  for (std::string name : {"", "../x", ".hidden", "a/b"}) {
    EXPECT_FALSE(SetRunAtLogin(name, "x", true, env)) << name;
  }
  // The names are refused before any folder is created, so a bad name leaves nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(config));
}

}  // namespace
}  // namespace tovik::platform
