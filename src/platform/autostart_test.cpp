#include "platform/autostart.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
