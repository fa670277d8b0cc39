/*
 * Runs Convert as a whole on literal stores and on fixtures, and checks the settings, tokens and
 * extras it returns and the messages of what it skipped. Options builds the shared input: a
 * default folder, both fixture keys and an unprotect function, which is FakeUnprotect or none.
 * Most checks on Skipped rely on its order, which follows the steps of the conversion.
 */
#include "migrate/convert.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "migrate/testing/fixtures.hpp"

namespace tovik::migrate {
namespace {

using ::testing::ElementsAre;
using testing::FakeUnprotect;
using testing::Fixtures;
using testing::FromHex;
using ::testing::HasSubstr;
using testing::Text;

// The folder set here lets a test tell a kept default from an imported path. A null `unprotect`
// stands for a system that can't open protected secrets.
ConvertOptions Options(UnprotectFunc unprotect = nullptr) {
  settings::Values defaults;
  defaults.StoragePath = "/data/Tovik";
  return {.Defaults = defaults,
          .Keys = {Text("key_hex"), Text("key_text")},
          .Unprotect = std::move(unprotect)};
}

std::vector<std::string> Messages(const std::vector<Error>& errors) {
  std::vector<std::string> out;
  for (const Error& e : errors) out.push_back(e.Message());
  return out;
}

std::string LocalState32() { return Fixtures()["local_states"]["32"].get<std::string>(); }

// With no keys the store is read as plain JSON at once. The unknown "foo" is no setting and must
// leave Skipped empty.
TEST(Convert, PlainStoreWithoutKeys) {
  ConvertOptions options = Options();
  options.Keys.clear();
  auto result = Convert(R"({"theme": "light", "foo": 1})", std::nullopt, options);
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(result->Settings.Theme, "light");
  EXPECT_EQ(result->Settings.StoragePath, "/data/Tovik");
  EXPECT_TRUE(result->Skipped.empty());
  EXPECT_TRUE(result->Tokens.empty());
}

// key_hex comes first and fails, so this also covers going on to the next key.
TEST(Convert, EncryptedWithTheSecondKey) {
  auto result = Convert(FromHex(Fixtures()["stores"]["second_key"].get<std::string>()),
                        std::nullopt, Options());
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(result->Settings.Theme, "light");
  EXPECT_EQ(result->Settings.ModifierKey, "ctrl+shift+d");
}

TEST(Convert, UnreadableStore) {
  auto result = Convert(FromHex(Fixtures()["stores"]["not_object"].get<std::string>()),
                        std::nullopt, Options());
  ASSERT_FALSE(result);
  EXPECT_TRUE(Is(result.error(), ErrStoreUndecryptable));
  // Convert passes decodeStore's error on unchanged, so the text has nothing in front of it.
  EXPECT_EQ(result.error().Message(), "migrate: Electron settings store can't be decrypted");
}

// Of the seven keys, three are skipped: the number for "theme", the folder without a leading slash
// and the text for "windowCoordinates". "launchOnStartup" and "holderColor" are taken, the null
// for "modifierKey" is accepted without an entry, and "Theme" matches no member.
TEST(Convert, SettingsThatCantBeReadAreSkipped) {
  auto result = Convert(
      R"({"theme": 42, "Theme": "light", "launchOnStartup": true, "storagePath": "C:\\Users\\me",
          "modifierKey": null, "holderColor": {"Work": "#ff0000"}, "windowCoordinates": "x"})",
      std::nullopt, Options());
  ASSERT_TRUE(result) << result.error().Message();
  // Keys are compared exactly: "Theme" is no setting.
  EXPECT_EQ(result->Settings.Theme, "dark");
  EXPECT_TRUE(result->Settings.LaunchOnStartup);
  EXPECT_EQ(result->Settings.StoragePath, "/data/Tovik");
  EXPECT_EQ(result->Settings.HolderColor.at("Work"), "#ff0000");
  const auto skipped = Messages(result->Skipped);
  // Stops the test here on another count, as the lines below index into the list. They expect the
  // entries in the order of the store's keys.
  ASSERT_EQ(skipped.size(), 3u);
  EXPECT_THAT(skipped[0], HasSubstr(R"(setting "theme": )"));
  EXPECT_EQ(skipped[1], R"(setting "storagePath": not an absolute path)");
  EXPECT_THAT(skipped[2], HasSubstr(R"(setting "windowCoordinates": )"));

  auto absolute = Convert(R"({"storagePath": "/home/me/shelf"})", std::nullopt, Options());
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->Settings.StoragePath, "/home/me/shelf");
}

// Every case converts the same store. The "drive" token is imported without a key, while "dropbox"
// has to be opened, so the cases differ only in whether Local State and the unprotect function
// lead to a usable key. Convert succeeds in all four: a token that stays closed costs one entry in
// Skipped.
TEST(Convert, CloudTokensAndExtras) {
  struct Case {
    std::string name;
    std::optional<std::string> local_state;
    UnprotectFunc unprotect;
    std::vector<std::string> tokens;   // providers imported
    std::vector<std::string> skipped;  // texts the skipped values contain
  };
  const std::vector<Case> cases = {
      {"no Local State",
       std::nullopt,
       FakeUnprotect,
       {"drive"},
       {"dropbox token: migrate: Electron secret can't be read: migrate: no usable safeStorage "
        "key in Local State: Local State or DPAPI unavailable"}},
      {"no unprotect", LocalState32(), nullptr, {"drive"}, {"Local State or DPAPI unavailable"}},
      {"key opened", LocalState32(), FakeUnprotect, {"drive", "dropbox"}, {}},
      {"not DPAPI",
       R"({"os_crypt":{"encrypted_key":"WFBBUEk="}})",
       FakeUnprotect,
       {"drive"},
       {"dropbox token: migrate: Electron secret can't be read: migrate: no usable safeStorage "
        "key in Local State: encrypted_key missing or not DPAPI"}},
  };
  for (const Case& c : cases) {
    auto result = Convert(Text("full_store"), c.local_state, Options(c.unprotect));
    ASSERT_TRUE(result) << c.name << ": " << result.error().Message();
    std::vector<std::string> providers;
    // The map is sorted by key, so "drive" comes before "dropbox" whatever the order of import.
    for (const auto& [provider, set] : result->Tokens) providers.push_back(provider);
    EXPECT_EQ(providers, c.tokens) << c.name;
    const auto skipped = Messages(result->Skipped);
    ASSERT_EQ(skipped.size(), c.skipped.size()) << c.name;
    for (size_t i = 0; i < skipped.size(); ++i) {
      EXPECT_THAT(skipped[i], HasSubstr(c.skipped[i])) << c.name;
      // The error kind must survive the texts wrapped around it, so that callers can test for it
      // without comparing messages.
      EXPECT_TRUE(Is(result->Skipped[i], ErrSecretUnreadable)) << c.name;
    }
    const clouds::TokenSet& drive = result->Tokens.at("drive");
    EXPECT_EQ(drive.AccessToken, "at-drive");
    EXPECT_EQ(drive.RefreshToken, "rt-drive");
    // This number needs more than 32 bits, so a narrower ExpiresAt would fail here.
    EXPECT_EQ(drive.ExpiresAt, 1700000000000);
    EXPECT_EQ(result->Extras.at("drive").at("folderIdsByPath"), R"({"Tovik":"id1"})");
    EXPECT_EQ(result->Settings.Theme, "light");
  }
  // The loop compares only the names of the imported providers; this looks into the set that had
  // to be opened.
  auto opened = Convert(Text("full_store"), LocalState32(), Options(FakeUnprotect));
  EXPECT_EQ(opened->Tokens.at("dropbox").AccessToken, "at-dropbox");
}

// The 5 for "box" breaks the reading of the token list and gives the first entry. Of the texts
// read by then, "drive" has no access token and "onedrive" holds invalid Base64, which is reported
// although there is no Local State either. Only "dropbox" is left as a token.
TEST(Convert, CloudValuesThatCantBeRead) {
  auto result = Convert(R"({
      "cloudTokens": {"drive": "{\"refresh_token\": \"r\"}", "onedrive": "enc:v1:***",
                      "dropbox": "{\"access_token\": \"a\"}", "box": 5},
      "cloudExtraConfig": {"drive": {"a": "b"}, "onedrive": "x", "dropbox": {}}})",
                        std::nullopt, Options(FakeUnprotect));
  ASSERT_TRUE(result) << result.error().Message();
  // ElementsAre fixes the order: the failed list, then the providers one by one, then the extras.
  EXPECT_THAT(Messages(result->Skipped),
              ElementsAre(HasSubstr("cloud tokens: json: cannot read integer 5"),
                          "drive token: migrate: Electron secret can't be read: not a token set",
                          HasSubstr("onedrive token: migrate: Electron secret can't be read: "),
                          HasSubstr("cloud settings: json: cannot read string")));
  // What was read before the failing entry is still used.
  EXPECT_EQ(result->Tokens.at("dropbox").AccessToken, "a");
  EXPECT_EQ(result->Tokens.size(), 1u);
  EXPECT_EQ(result->Extras.at("drive").at("a"), "b");
  // "onedrive" is no object and "dropbox" has nothing in it, so only "drive" remains.
  EXPECT_EQ(result->Extras.size(), 1u);
}

}  // namespace
}  // namespace tovik::migrate
