#include "platform/autostart.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/files.hpp"

namespace tovik::platform {
namespace {

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    config =
        std::filesystem::temp_directory_path() / ("tovik-autostart-" + std::to_string(getpid()));
    std::filesystem::remove_all(config);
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
  EXPECT_EQ(ExecLine({"/opt/100%/%u%%"}), "\"/opt/100%%/%%u%%%%\"");
}

// The Exec value read back as the Desktop Entry rules say: the string value unescaped, "%%" as
// "%", then quoted arguments split.
std::vector<std::string> ExecArguments(const std::string& file) {
  GKeyFile* keys = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    std::string expanded;
    for (const gchar* c = exec; c != nullptr && *c != '\0'; ++c) {
      if (*c == '%' && c[1] == '%') ++c;
      expanded += *c;
    }
    g_free(exec);
    gchar** argv = nullptr;
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) {
      for (gchar** a = argv; *a != nullptr; ++a) out.emplace_back(*a);
      g_strfreev(argv);
    }
  }
  g_key_file_free(keys);
  return out;
}

// The entry starts the program at its path whatever the path holds: read by the Desktop Entry
// rules, and through GLib's launcher, which refuses any entry whose program path holds a "%"
// (it looks the program up before it expands "%%").
TEST_F(Autostart, TheEntryStartsTheProgramAtItsPath) {
  struct Case {
    std::string folder;
    bool glib;
  } const cases[] = {
      {"plain", true},
      {"a $HOME `id` \"q\" \\b", true},
      {"100% %u %%", false},
  };
  for (const Case& c : cases) {
    std::filesystem::path dir = config / c.folder;
    std::filesystem::create_directories(dir);
    std::string program = (dir / "run").string();
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> \"$0.out\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ASSERT_TRUE(SetRunAtLogin("Tovik", ExecLine({program, "--hidden"}), true, env));
    std::string file = (config / "autostart/Tovik.desktop").string();
    EXPECT_EQ(ExecArguments(file), (std::vector<std::string>{program, "--hidden"})) << c.folder;
    if (!c.glib) continue;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_NE(info, nullptr) << c.folder;
    GPid pid = 0;
    GError* err = nullptr;
    gboolean launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        [](GDesktopAppInfo*, GPid child, gpointer data) { *static_cast<GPid*>(data) = child; },
        &pid, &err);
    g_object_unref(info);
    ASSERT_TRUE(launched) << c.folder << ": " << (err ? err->message : "");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(program + ".out").value_or("<not started>"), "--hidden\n") << c.folder;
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
  EXPECT_NE(text->find("Exec=\"/home/u/my apps/tovik\\\\\\\\x\"\n"), std::string::npos) << *text;
  EXPECT_EQ(std::system(("desktop-file-validate '" + file + "'").c_str()), 0) << *text;

  auto entries = RunAtLoginEntries(env);
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::map<std::string, std::string>{{"Tovik", command}}));

  ASSERT_TRUE(SetRunAtLogin("Tovik", command, false, env));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(SetRunAtLogin("Tovik", command, false, env));
  EXPECT_TRUE(RunAtLoginEntries(env)->empty());
}

TEST_F(Autostart, EntriesOfOthersHiddenOnesAndNoFolder) {
  EXPECT_TRUE(RunAtLoginEntries(env)->empty());
  std::filesystem::create_directories(config / "autostart");
  std::ofstream(config / "autostart/old.desktop") << "[Desktop Entry]\nType=Application\n"
                                                     "Name=Old\nExec=\"/opt/old/tovik.exe\"\n";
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
  EXPECT_FALSE(std::filesystem::exists(config));
}

}  // namespace
}  // namespace tovik::platform
