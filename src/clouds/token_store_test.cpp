/*
 * Checks the sealed token store through its public calls and through the bytes it leaves on disk.
 * Most tests use a sealing that changes nothing, so the file can be compared as JSON text; the
 * last one goes through the application's real sealing. Opening the same path again stands for the
 * next run of the program. Failures are provoked by a sealer or opener that refuses and by folders
 * placed where the file should be.
 */
#include "clouds/token_store.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/atomic_write.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"
#include "clouds/open_cloud_tokens.hpp"
#include "secrets/secrets.hpp"

namespace tovik::clouds {
namespace {

namespace fs = std::filesystem;

// Sealing that keeps the text readable, so the file's JSON can be checked.
Result<std::string> Plain(std::string_view data) { return std::string(data); }

// Each test gets a fixture of its own and with it a fresh temporary folder, so no file carries
// over from one test to the next.
class TokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    // The "data" folder is not created here, so the first save in a test also has to make the
    // missing parent folder.
    path_ = dir_ + "/data/clouds.bin";
  }

  // Builds a new store from whatever the file holds at that moment; stores opened earlier share no
  // memory with it.
  std::shared_ptr<SealedTokens> Open(std::optional<Error>* err = nullptr) {
    auto opened = OpenSealedTokens(path_, Plain, Plain);
    if (err) *err = opened.err;
    return opened.store;
  }
  // A file that can't be read gives a marker text, so a comparison fails with a readable message.
  std::string FileText() { return ReadFile(path_).value_or("<missing>"); }
  // Counts what lies beside the token file, itself included, which shows whether a write left a
  // temporary behind.
  size_t Entries() {
    return std::distance(fs::directory_iterator(DirName(path_)), fs::directory_iterator());
  }

  test::TempDir temp_{"tokens"};

  std::string dir_;
  std::string path_;
};

TEST_F(TokenStoreTest, OpeningGivesAnEmptyStoreForFilesItCannotUse) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: no file
    std::string error;                   // the error's text begins so; empty: no error
    bool unreadable = false;
  };
  // Null tables and unknown members are accepted as an empty document, while a text in place of
  // the number in "expires_at" makes the whole file unreadable.
  std::vector<Case> cases = {
      {"missing file", std::nullopt, ""},
      {"not JSON", "{tokens", "clouds: cloud tokens can't be read: ", true},
      {"null tables and unknown members", R"({"tokens":null,"extra":null,"x":1})", ""},
      {"wrong type", R"({"tokens":{"drive":{"expires_at":"soon"}}})",
       "clouds: cloud tokens can't be read: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)RemoveAll(DirName(path_));
    // The folder was just removed, so a case without content really runs with no file, not with
    // the one from the case before.
    if (c.content) {
      ASSERT_TRUE(MakeDirs(DirName(path_)));
      ASSERT_TRUE(WriteFileAtomic(path_, *c.content));
    }
    std::optional<Error> err;
    auto store = Open(&err);
    // The store must exist and answer in the failing cases too, because callers go on using it
    // after an error.
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->Token("drive").second);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err->Message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_TRUE(err->Message().starts_with(c.error)) << err->Message();
      EXPECT_EQ(Is(err, ErrTokensUnreadable), c.unreadable);
    }
    // The old content stays until the next change replaces it.
    if (c.content) {
      EXPECT_EQ(FileText(), *c.content);
    }
  }
}

TEST_F(TokenStoreTest, UnsealingFailureAndReadFailureAreTold) {
  ASSERT_TRUE(MakeDirs(DirName(path_)));
  ASSERT_TRUE(WriteFileAtomic(path_, "sealed"));
  // The file itself is readable here; only the opener refuses, so the error must carry both the
  // store's sentinel and the opener's own message.
  auto refused = OpenSealedTokens(path_, Plain, [](std::string_view) -> Result<std::string> {
    return Fail(secrets::ErrCannotOpen);
  });
  ASSERT_TRUE(refused.err);
  EXPECT_TRUE(Is(refused.err, ErrTokensUnreadable));
  EXPECT_EQ(refused.err->Message(),
            "clouds: cloud tokens can't be read: secrets: sealed data can't be opened");

  // A folder where the file should be can't be read.
  ASSERT_TRUE(RemoveAll(path_));
  // The path exists but is a folder, so reading fails with something other than "not found", which
  // would have counted as an empty store.
  ASSERT_TRUE(MakeDirs(path_));
  std::optional<Error> err;
  Open(&err);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Message().starts_with("reading cloud tokens: ")) << err->Message();
  // A failed read says nothing about the content, so it must stay distinguishable from a file that
  // can't be unsealed or parsed.
  EXPECT_FALSE(Is(err, ErrTokensUnreadable));
}

TEST_F(TokenStoreTest, FileIsCompactSortedAndPrivate) {
  auto store = Open();
  // Stored in reverse order on purpose: "drive" must still come before "onedrive" in the file, as
  // the tables are sorted maps. Drive's empty refresh token is left out of its entry altogether.
  ASSERT_TRUE(store->SetToken("onedrive", {"a2", "r2", 7}));
  ASSERT_TRUE(store->SetToken("drive", {"a1", "", 5}));
  ASSERT_TRUE(store->SetExtra("drive", Extras{{"folderIdsByPath", "{}"}}));
  EXPECT_EQ(
      FileText(),
      R"({"extra":{"drive":{"folderIdsByPath":"{}"}},"tokens":{"drive":{"access_token":"a1",)"
      R"("expires_at":5},"onedrive":{"access_token":"a2","expires_at":7,"refresh_token":"r2"}}})");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Three saves have run by now, and only the token file may remain in the folder.
  EXPECT_EQ(Entries(), 1u);

  // The next run reads what this one wrote.
  auto again = Open();
  EXPECT_EQ(again->Token("onedrive"), std::make_pair(TokenSet{"a2", "r2", 7}, true));
  EXPECT_EQ(again->Extra("drive"), (Extras{{"folderIdsByPath", "{}"}}));
}

TEST_F(TokenStoreTest, AnEmptyAccessTokenCountsAsNoToken) {
  auto store = Open();
  // The flag depends on the access token alone, yet the rest of the set is kept in memory and in
  // the file. Of the three members only an empty refresh token is omitted, so "access_token" is
  // written as an empty text.
  ASSERT_TRUE(store->SetToken("dropbox", {"", "r", 9}));
  auto [set, ok] = store->Token("dropbox");
  EXPECT_FALSE(ok);
  EXPECT_EQ(set.RefreshToken, "r");
  EXPECT_NE(FileText().find(R"("dropbox":{"access_token":"","expires_at":9,"refresh_token":"r"})"),
            std::string::npos);
}

TEST_F(TokenStoreTest, ClearRewritesEvenWhenNothingWasStored) {
  auto store = Open();
  // No file exists at this point, so Clear creates one that holds two empty tables.
  ASSERT_TRUE(store->Clear("drive"));
  EXPECT_EQ(FileText(), R"({"extra":{},"tokens":{}})");

  ASSERT_TRUE(store->SetToken("drive", {"a", "r", 1}));
  ASSERT_TRUE(store->SetExtra("drive", Extras{{"k", "v"}}));
  // Clear has to drop both tables' entries; a key left in either would show up in the file text
  // below.
  ASSERT_TRUE(store->Clear("drive"));
  EXPECT_FALSE(store->Token("drive").second);
  EXPECT_EQ(store->Extra("drive"), std::nullopt);
  EXPECT_EQ(FileText(), R"({"extra":{},"tokens":{}})");
}

TEST_F(TokenStoreTest, ExtraIsACopyAndAnAbsentTableReadsAsNone) {
  auto store = Open();
  ASSERT_TRUE(store->SetExtra("drive", Extras{{"k", "v"}}));
  auto copy = store->Extra("drive");
  ASSERT_TRUE(copy);
  (*copy)["k"] = "changed";
  // The change above went into the returned copy, so the store must still hand out the old value.
  EXPECT_EQ(store->Extra("drive"), (Extras{{"k", "v"}}));

  // Unlike Clear, this keeps the provider's key with an empty table. Reading gives none, but the
  // file shows "drive":{}.
  ASSERT_TRUE(store->SetExtra("drive", std::nullopt));
  EXPECT_EQ(store->Extra("drive"), std::nullopt);
  EXPECT_EQ(FileText(), R"({"extra":{"drive":{}},"tokens":{}})");
}

TEST_F(TokenStoreTest, AFailedWriteKeepsTheChangeInMemoryAndTheFileAsItWas) {
  bool fail_seal = false;
  auto store = OpenSealedTokens(
                   path_,
                   [&](std::string_view data) -> Result<std::string> {
                     // The sealer looks at the flag on each save through a reference, so the test
                     // can make one store fail and recover. The flag is declared before the store
                     // so that it outlives it.
                     if (fail_seal) return Fail(Error("no key"));
                     return std::string(data);
                   },
                   Plain)
                   .store;
  ASSERT_TRUE(store->SetToken("drive", {"old", "r", 1}));
  std::string before = FileText();

  fail_seal = true;
  auto sealed = store->SetToken("drive", {"new", "r", 2});
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().Message(), "sealing cloud tokens: no key");
  // The change is made before sealing is tried, so memory already holds "new" while the file still
  // has "old".
  EXPECT_EQ(store->Token("drive").first.AccessToken, "new");
  EXPECT_EQ(FileText(), before);

  // A rename that fails after the temporary was made leaves no temporary behind.
  fail_seal = false;
  std::string blocker = dir_ + "/blocked/clouds.bin";
  // A folder that isn't empty can't be replaced by renaming a file over it, so the write fails at
  // its last step. Opening this path fails as well, but that error is ignored, since the store is
  // usable all the same.
  ASSERT_TRUE(MakeDirs(blocker + "/inside"));
  auto blocked = OpenSealedTokens(blocker, Plain, Plain).store;
  auto written = blocked->SetToken("drive", {"a", "r", 1});
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().Message().starts_with("writing cloud tokens: "))
      << written.error().Message();
  // The one entry left is the blocking folder itself; a forgotten temporary would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/blocked"), fs::directory_iterator()), 1);
}

TEST_F(TokenStoreTest, ApplicationStoreIsSealedForThisUseOnly) {
  // XDG_STATE_HOME names the user's state folder. Pointing it below the temporary folder keeps
  // what is stored there out of the real one.
  std::string state = dir_ + "/state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  std::string data = dir_ + "/Tovik";
  auto first = openCloudTokens(data);
  EXPECT_FALSE(first.err);
  ASSERT_TRUE(first.store->SetToken("drive", {"secret-access", "secret-refresh", 1}));
  auto sealed = ReadFile(data + "/clouds.bin");
  ASSERT_TRUE(sealed);
  // Both token values contain "secret", so this one search would find either of them in clear
  // text.
  EXPECT_EQ(sealed->find("secret"), std::string::npos);

  // A second store has to unseal the file with no help from the first one's memory.
  EXPECT_EQ(openCloudTokens(data).store->Token("drive").first.RefreshToken, "secret-refresh");
  // The same key under other entropy can't open it.
  auto other = secrets::Open(*sealed, "another-entropy");
  ASSERT_FALSE(other);
  EXPECT_TRUE(Is(other.error(), secrets::ErrCannotOpen));

  // A file sealed otherwise: an empty store that the next change overwrites.
  ASSERT_TRUE(WriteFileAtomic(data + "/clouds.bin", *secrets::Seal("{}", "another-entropy")));
  auto stale = openCloudTokens(data);
  EXPECT_TRUE(Is(stale.err, ErrTokensUnreadable));
  EXPECT_FALSE(stale.store->Token("drive").second);
  // The failed opening must not block later use: this save replaces the foreign file as a whole,
  // and the next opening, which gives no error, shows that it was sealed the application's way
  // again.
  ASSERT_TRUE(stale.store->SetToken("dropbox", {"a", "", 1}));
  EXPECT_FALSE(openCloudTokens(data).err);
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace tovik::clouds
