/*
 * Tests the import from the earlier version on real folders in a temporary directory, with stores
 * and keys from the migration fixtures. Each test writes an old data folder, runs the import and
 * then reads the results back from disk through the settings store, the token store and the login
 * entries. The environment is pointed into the same directory, so the sealing key and the
 * autostart files stay there too. Several tests start the import a second time, since running
 * once, or again after a failure, is the main promise.
 */
#include "app/import_electron.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/desktop_adapters.hpp"
#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"
#include "clouds/open_cloud_tokens.hpp"
#include "migrate/run_entries.hpp"
#include "migrate/testing/fixtures.hpp"
#include "platform/autostart.hpp"
#include "settings/store.hpp"

namespace tovik::app {
namespace {

namespace fs = std::filesystem;
using migrate::testing::Fixtures;
using migrate::testing::FromHex;
using migrate::testing::Text;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// The keys the fixture stores were encrypted with, given in place of the built-in ones.
std::vector<std::string> Keys() { return {Text("key_hex"), Text("key_text")}; }

// Creates missing parent folders, so a leftover such as "Code Cache/js/index" brings its folders
// with it. Binary mode keeps the bytes of encrypted stores as they are.
void Write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every name in the folder (recursively, relative) with the content of each file.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(entry.path(), dir).string();
    // A folder is entered as "<dir>" and an unreadable file as "?". Comparing two trees thus shows
    // added, removed and changed files, empty folders included.
    tree[rel] = entry.is_regular_file() ? ReadFile(entry.path()).value_or("?") : "<dir>";
  }
  return tree;
}

// Names that begin with `prefix`.
std::vector<std::string> Matching(const fs::path& dir, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

class ImportElectronTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    data_ = root_ / "data";
    fs::create_directories(data_);
    // Each test runs in a process of its own: the sealing key and the autostart folder are its.
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    // Login entries are then written below this folder, in "autostart", where Autostart() looks
    // for them.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }

  // Passes no folders of the program's own, so a storage location is judged here by the general
  // checks alone.
  Result<void> Import(std::string_view channel = "direct") {
    return importElectron(data_.string(), std::string(channel), log_, Keys());
  }
  std::vector<std::string> Lines() const { return sink_->Lines(); }
  // Opens the file afresh, so a test sees what was written to disk. Without a file the defaults
  // come back, which the "unreadable store" case relies on.
  settings::Values Settings() const {
    settings::Values defaults;
    defaults.StoragePath = data_.string();
    return (*settings::Store::Open((data_ / "settings.json").string(), defaults))->Get();
  }
  // Also opened afresh, and it fails the test if the token file can't be read. The second value
  // tells whether the provider has a token.
  std::pair<clouds::TokenSet, bool> Token(std::string_view provider) const {
    clouds::OpenedTokens opened = clouds::openCloudTokens(data_.string());
    EXPECT_FALSE(opened.err);
    return opened.store->Token(std::string(provider));
  }
  fs::path Autostart(std::string_view name) const {
    return root_ / "config" / "autostart" / (std::string(name) + ".desktop");
  }

  test::TempDir temp_{"import"};

  fs::path root_;
  fs::path data_;
  std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
  Logger log_{{sink_}};
};

// A mix of files and folders; the nested path checks that a folder is removed with its contents.
const std::vector<std::string> kSomeLeftovers = {"Cache", "Code Cache/js/index", "Local Storage",
                                                 "lockfile", "Preferences"};

// The import over data folders of the earlier version, each checked for the settings, the
// token store, the backups and the leftovers, and started a second time.
TEST_F(ImportElectronTest, DataFolders) {
  const std::string full_encrypted = FromHex(Text("full_store_encrypted"));
  const std::string local_state = Fixtures()["local_states"]["32"].get<std::string>();
  struct Case {
    std::string name;
    std::string config;
    bool local_state;
    std::string theme;
    std::string modifier_key;
    std::vector<std::string> tokens;  // providers connected afterwards
    bool extras;
    std::string backup;  // the backup's kind
    bool leftovers_removed;
    std::vector<std::string> logged;  // messages expected among the records
  };
  // Leftovers are removed in just one case, the plain store with a Local State. The others lack
  // that file, skip a value or can't be read at all, and each of these has to keep the profile.
  const std::vector<Case> cases = {
      {"plain store",
       R"({"theme":"light","modifierKey":"ctrl+alt+t"})",
       false,
       "light",
       "ctrl+alt+t",
       {},
       false,
       "electron",
       false,
       {"msg=\"imported Electron settings\""}},
      {"plain store with Local State",
       R"({"theme":"system"})",
       true,
       "system",
       "",
       {},
       false,
       "electron",
       true,
       {"msg=\"removed Electron leftovers\" names=\"Cache, Code Cache, Local State, Local "
        "Storage, Preferences, lockfile\""}},
      {"encrypted store, tokens plain and protected",
       full_encrypted,
       true,
       "light",
       "ctrl+shift+k",
       {"drive"},
       true,
       "electron",
       false,
       {"msg=\"Electron import skipped a value\"", "Local State or DPAPI unavailable",
        "msg=\"Electron leftovers kept because some values weren't imported\"",
        "msg=\"imported Electron settings\" clouds=1"}},
      {"plain tokens and extras",
       Text("full_store"),
       false,
       "light",
       "ctrl+shift+k",
       {"drive"},
       true,
       "electron",
       false,
       {"dropbox token: "}},
      {"unreadable store",
       "\x01\x02 not a store",
       true,
       "dark",
       "",
       {},
       false,
       "unreadable",
       false,
       {"level=WARN msg=\"Electron settings can't be decrypted; starting with defaults\""}},
      {"windows storage path",
       R"({"storagePath":"C:\\Users\\me\\Tovik","theme":"light"})",
       true,
       "light",
       "",
       {},
       false,
       "electron",
       false,
       {"setting \\\"storagePath\\\": not an absolute path"}},
      {"storage path with a NUL",
       R"({"storagePath":"/home/me\u0000/x","theme":"light"})",
       true,
       "light",
       "",
       {},
       false,
       "electron",
       false,
       {"holds a NUL character"}},
      {"the file-system root as storage path",
       R"({"storagePath":"/home/..","theme":"light"})",
       true,
       "light",
       "",
       {},
       false,
       "electron",
       false,
       {"is the file-system root"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    // The state folder goes too, so each case starts without the sealing key of the one before.
    fs::remove_all(root_ / "state");
    Write(data_ / "config.json", c.config);
    for (const std::string& leftover : kSomeLeftovers) Write(data_ / leftover, "x");
    if (c.local_state) Write(data_ / "Local State", local_state);
    // A new sink for each case; otherwise records of earlier cases could satisfy the expected
    // messages below.
    sink_ = std::make_shared<MemoryLogSink>();
    log_ = Logger({sink_});

    ASSERT_TRUE(Import());
    EXPECT_FALSE(fs::exists(data_ / "config.json"));
    // The trailing dot leaves out "config.json" itself. Exactly one backup must remain, of the
    // expected kind.
    EXPECT_THAT(Matching(data_, "config.json."),
                ElementsAre(AllOf(HasSubstr("config.json." + c.backup + "-"), HasSubstr(".bak"))));
    const bool imported = c.backup == "electron";
    // An unreadable store is only moved aside: no settings file is written, and the values
    // compared next are the defaults.
    EXPECT_EQ(fs::exists(data_ / "settings.json"), imported);
    const settings::Values values = Settings();
    EXPECT_EQ(values.Theme, c.theme);
    EXPECT_EQ(values.ModifierKey, c.modifier_key);
    // For the three cases with an unusable storagePath this is the fallback; their theme must be
    // taken over nevertheless.
    EXPECT_EQ(values.StoragePath, data_.string());
    for (std::string_view provider : clouds::ProviderTag::kMembers) {
      const bool want = std::ranges::find(c.tokens, provider) != c.tokens.end();
      EXPECT_EQ(Token(provider).second, want) << provider;
    }
    // The loop above has already opened the token store for each provider, so this also shows that
    // opening alone creates no file.
    EXPECT_EQ(fs::exists(data_ / "clouds.bin"), !c.tokens.empty() || c.extras);
    if (c.extras) {
      auto extra = clouds::openCloudTokens(data_.string()).store->Extra("drive");
      ASSERT_TRUE(extra);
      EXPECT_EQ(extra->at("folderIdsByPath"), R"({"Tovik":"id1"})");
    }
    for (const std::string& leftover : kSomeLeftovers) {
      EXPECT_EQ(fs::exists(data_ / leftover), !c.leftovers_removed) << leftover;
    }
    // Local State is itself one of the leftovers, so it goes with them or stays with them.
    EXPECT_EQ(fs::exists(data_ / "Local State"), c.local_state && !c.leftovers_removed);
    const std::vector<std::string> lines = Lines();
    for (const std::string& text : c.logged) {
      EXPECT_THAT(lines, Contains(HasSubstr(text)));
    }

    // A second start finds nothing to import and changes nothing.
    const auto before = Tree(data_);
    // The number of records has to stay the same as well: a start with nothing to import logs
    // nothing.
    const size_t records = Lines().size();
    ASSERT_TRUE(Import());
    EXPECT_EQ(Tree(data_), before);
    EXPECT_EQ(Lines().size(), records);
  }
}

// The settings of this version win over an old store beside them. "config.json" isn't even moved
// aside, and the Local State stays.
TEST_F(ImportElectronTest, SettingsFileMeansNothingToImport) {
  Write(data_ / "config.json", R"({"theme":"light"})");
  Write(data_ / "settings.json", R"({"theme":"system"})");
  Write(data_ / "Local State", "{}");
  const auto before = Tree(data_);
  ASSERT_TRUE(Import());
  EXPECT_EQ(Tree(data_), before);
  EXPECT_THAT(Lines(), IsEmpty());
}

// An empty data folder must stay empty: the import writes no default settings of its own.
TEST_F(ImportElectronTest, NoConfigMeansNothingToImport) {
  ASSERT_TRUE(Import());
  EXPECT_TRUE(fs::is_empty(data_));
}

// Folder colours the earlier version kept for every folder it ever saw, tens of thousands of
// them, are taken over like any other setting.
TEST_F(ImportElectronTest, ManyFolderColours) {
  constexpr int kFolders = 60000;
  std::string colours;
  // Builds the entries from "Folder 0" with "#100000" to "Folder 59999" with "#159999", so each
  // colour has six digits and can be worked out from its folder's number.
  for (int i = 0; i < kFolders; ++i) {
    colours += (i > 0 ? ",\"Folder " : "\"Folder ") + std::to_string(i) + "\":\"#" +
               std::to_string(100000 + i) + "\"";
  }
  Write(data_ / "config.json", R"({"holderColor":{)" + colours + R"(},"theme":"light"})");
  ASSERT_TRUE(Import());
  EXPECT_FALSE(fs::exists(data_ / "config.json"));
  const settings::Values values = Settings();
  EXPECT_EQ(values.Theme, "light");
  ASSERT_EQ(values.HolderColor.size(), size_t{kFolders});
  // The size proves that none is lost; the first two, one in the middle and the last check that
  // names and colours still belong together.
  for (int i : {0, 1, 31337, kFolders - 1}) {
    EXPECT_EQ(values.HolderColor.at("Folder " + std::to_string(i)),
              "#" + std::to_string(100000 + i));
  }
}

// A start that failed half-way leaves the old store in place, and the next one imports it.
TEST_F(ImportElectronTest, FailedImportIsTriedAgain) {
  Write(data_ / "config.json", Text("full_store"));
  // The token store can't be written while a folder stands where its file goes.
  fs::create_directories(data_ / "clouds.bin" / "x");
  auto failed = Import();
  ASSERT_FALSE(failed);
  // The drive token is the first write to fail, and its error is returned rather than logged.
  EXPECT_THAT(failed.error().Message(), HasSubstr("writing imported drive token: "));
  // These two files decide whether the import runs, so the next start will try again.
  EXPECT_TRUE(fs::exists(data_ / "config.json"));
  EXPECT_FALSE(fs::exists(data_ / "settings.json"));

  // Clears the obstacle; the same old store must now go through completely.
  fs::remove_all(data_ / "clouds.bin");
  ASSERT_TRUE(Import());
  EXPECT_TRUE(Token("drive").second);
  EXPECT_EQ(Settings().Theme, "light");
  EXPECT_FALSE(fs::exists(data_ / "config.json"));
}

TEST_F(ImportElectronTest, UnreadableTokenFileIsReplacedByTheImportedTokens) {
  Write(data_ / "config.json", Text("full_store"));
  // Bytes the store can't open. The import warns and writes over them instead of giving up.
  Write(data_ / "clouds.bin", "sealed by someone else");
  ASSERT_TRUE(Import());
  EXPECT_THAT(
      Lines(),
      Contains(HasSubstr("existing cloud tokens unreadable; overwriting with imported ones")));
  clouds::OpenedTokens opened = clouds::openCloudTokens(data_.string());
  // The file now opens without an error, so the old bytes were replaced and not added to.
  ASSERT_FALSE(opened.err);
  EXPECT_EQ(opened.store->Token("drive").first.AccessToken, "at-drive");
  EXPECT_FALSE(opened.store->Token("onedrive").second);
}

TEST_F(ImportElectronTest, LaunchEntriesOnTheDirectChannelOnly) {
  auto exe = executablePath();
  ASSERT_TRUE(exe);
  // The names under which the earlier version registered itself to run at login.
  const std::vector<std::string> old_names = migrate::ElectronRunNames();
  for (std::string_view channel : {"store", "direct"}) {
    SCOPED_TRACE(channel);
    fs::remove_all(data_);
    fs::remove_all(root_ / "config");
    // Written anew for each channel, because the import moves it aside.
    Write(data_ / "config.json", R"({"launchOnStartup": true})");
    ASSERT_TRUE(platform::SetRunAtLogin(old_names[0], "/opt/old/tovik --hidden", true));
    ASSERT_TRUE(platform::SetRunAtLogin(old_names[1], "/opt/old/tovik", true));
    // Found by its command, not its name: it runs this very test program, as the import's own
    // entry will.
    ASSERT_TRUE(platform::SetRunAtLogin("same program", platform::ExecLine({*exe}), true));
    // An unrelated program, which has to survive on both channels.
    ASSERT_TRUE(platform::SetRunAtLogin("editor", "/usr/bin/editor", true));

    ASSERT_TRUE(Import(channel));
    auto entries = platform::RunAtLoginEntries();
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    for (const auto& [name, command] : *entries) names.push_back(name);
    if (channel == "store") {
      // Outside the direct channel the login entries aren't touched: none is removed and no
      // "Tovik" is added.
      EXPECT_THAT(
          names, UnorderedElementsAreArray({old_names[0], old_names[1], std::string("same program"),
                                            std::string("editor")}));
    } else {
      // Three entries are gone, two by name and one by command, and a single "Tovik" takes their
      // place.
      EXPECT_THAT(names, UnorderedElementsAreArray({std::string("Tovik"), std::string("editor")}));
      EXPECT_EQ(entries->at("Tovik"), platform::ExecLine({*exe}));
      // The command begins with a quote, so a program path with spaces stays one word.
      EXPECT_EQ(entries->at("Tovik").front(), '"');
    }
    // A second start leaves the entries as they are.
    ASSERT_TRUE(platform::SetRunAtLogin(old_names[0], "/opt/old/tovik", true));
    ASSERT_TRUE(Import(channel));
    // The entry put back after the import must remain: with "config.json" gone, the second start
    // returns before it looks at login entries.
    EXPECT_TRUE(fs::exists(Autostart(old_names[0])));
  }
}

TEST_F(ImportElectronTest, LaunchOffRemovesTheOldEntriesAndWritesNone) {
  const std::vector<std::string> old_names = migrate::ElectronRunNames();
  Write(data_ / "config.json", R"({"launchOnStartup": false})");
  ASSERT_TRUE(platform::SetRunAtLogin(old_names[0], "/opt/old/tovik", true));
  ASSERT_TRUE(Import());
  auto entries = platform::RunAtLoginEntries();
  ASSERT_TRUE(entries);
  // Off means the old entry is removed and no new one written, so the list ends up empty.
  EXPECT_THAT(*entries, IsEmpty());
  EXPECT_FALSE(fs::exists(Autostart("Tovik")));
}

}  // namespace
}  // namespace tovik::app
