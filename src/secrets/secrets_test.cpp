/*
 * Checks sealing and opening through a Sealer, whose key lives in a file, by looking at both its
 * answers and what it leaves on disk. The fixture gives its tests a temporary folder, and key
 * paths below it start out absent, so the first Seal also has to make the key and its parent
 * folders. Tests of damage write or chmod the key file behind the sealer's back and then use a new
 * sealer on the same path. Warnings are read back from a MemoryLogSink handed in through the
 * Logger. The default path test needs no folder and works on environment variables alone.
 */
#include "secrets/secrets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik::secrets {
namespace {

namespace fs = std::filesystem;

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }

  test::TempDir temp_{"secrets"};

  std::string dir_;
};

// Permission bits of `path`, without the file type: a regular file with st_mode 0100600 gives
// 0600. If stat fails, the expectation names the path and the zeroed struct yields 0.
mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(SecretsTest, RoundTrips) {
  Sealer sealer(dir_ + "/state/Tovik/seal.key");
  // The binary case passes explicit lengths, 8 and 2 bytes, because a plain literal would end at
  // its first NUL.
  struct Case {
    std::string data, entropy;
  } cases[] = {
      {"", ""},
      {"", "entropy"},
      {"token", ""},
      {std::string("bin\0ary\xff", 8), std::string("\0e", 2)},
      {std::string(1 << 20, 'x'), "e"},
  };
  for (const auto& c : cases) {
    auto sealed = sealer.Seal(c.data, c.entropy);
    ASSERT_TRUE(sealed) << sealed.error().Message();
    // Looks for the first 16 bytes of the plaintext in the sealed text. Searching for an empty
    // string finds it at 0, so empty data needs its own expected value.
    EXPECT_EQ(sealed->find(c.data.substr(0, 16)), c.data.empty() ? 0 : std::string::npos);
    auto opened = sealer.Open(*sealed, c.entropy);
    ASSERT_TRUE(opened) << opened.error().Message();
    EXPECT_EQ(*opened, c.data);
  }
}

TEST_F(SecretsTest, KeyIsMadeOnceAndKeptPrivate) {
  std::string key = dir_ + "/state/Tovik/seal.key";
  auto first = Sealer(key).Seal("data", "e");
  ASSERT_TRUE(first);
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_EQ(Mode(dir_ + "/state/Tovik"), 0700u);
  EXPECT_EQ(Mode(dir_ + "/state"), 0700u);
  auto stored = ReadFile(key);

  // A later sealer (the next run) uses the same key; each seal has its own nonce.
  auto second = Sealer(key).Seal("data", "e");
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(*ReadFile(key), *stored);
  EXPECT_EQ(Sealer(key).Open(*first, "e"), "data");
  // No temporary is left beside the key.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/state/Tovik"), {}), 1);
}

TEST_F(SecretsTest, SealersRacingForTheFirstKeyAgreeOnOne) {
  Sealer sealer(dir_ + "/Tovik/seal.key");
  // Result needs a starting value, so each slot begins as a failure that would show up if its
  // thread never stored anything. The vector keeps its size while the threads run and each writes
  // only its own element, so no lock is needed.
  std::vector<Result<std::string>> sealed(8, Fail(Error("not run")));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sealed.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] { sealed[i] = sealer.Seal("same", ""); });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : sealed) {
    ASSERT_TRUE(s) << s.error().Message();
    // If two threads had settled on different keys, whatever was sealed under the one not kept
    // would fail to open here.
    EXPECT_EQ(sealer.Open(*s, ""), "same");
  }
}

TEST_F(SecretsTest, EveryFailureToOpenIsTheSentinel) {
  std::string key = dir_ + "/a/seal.key";
  Sealer sealer(key);
  auto sealed = sealer.Seal("secret", "entropy");
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(Sealer(dir_ + "/b/seal.key").Seal("x", ""));  // another user's key

  // A copy of the sealed text with the lowest bit of one byte inverted; the length stays the same,
  // so only the content check can refuse it.
  auto flipped = [&](size_t at) {
    std::string s = *sealed;
    s[at] ^= 1;
    return s;
  };
  ASSERT_EQ(::mkdir((dir_ + "/short").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/short/seal.key", "too short"));
  // Each case spoils one thing and leaves the rest valid. The sealed text is laid out as nonce,
  // ciphertext and tag: offset 0 falls in the nonce, 13 in the ciphertext and the last byte in the
  // tag, while 27 bytes are too few to hold nonce and tag together.
  struct Case {
    const char* what;
    std::string key, sealed, entropy;
  } cases[] = {
      {"empty input", key, "", "entropy"},
      {"missing key", dir_ + "/none/seal.key", *sealed, "entropy"},
      {"damaged key file", dir_ + "/short/seal.key", *sealed, "entropy"},
      {"wrong key", dir_ + "/b/seal.key", *sealed, "entropy"},
      {"wrong entropy", key, *sealed, "entropx"},
      {"entropy left out", key, *sealed, ""},
      {"truncated", key, sealed->substr(0, sealed->size() - 1), "entropy"},
      {"shorter than nonce and tag", key, sealed->substr(0, 27), "entropy"},
      {"extended", key, *sealed + "x", "entropy"},
      {"nonce damaged", key, flipped(0), "entropy"},
      {"ciphertext damaged", key, flipped(13), "entropy"},
      {"tag damaged", key, flipped(sealed->size() - 1), "entropy"},
  };
  for (const auto& c : cases) {
    auto opened = Sealer(c.key).Open(c.sealed, c.entropy);
    ASSERT_FALSE(opened) << c.what;
    // Callers can test for one error whatever the cause; the message is printed only to tell the
    // cases apart when this fails.
    EXPECT_TRUE(Is(opened.error(), ErrCannotOpen)) << c.what << ": " << opened.error().Message();
  }
  EXPECT_FALSE(fs::exists(dir_ + "/none"));  // opening never makes a key
}

TEST_F(SecretsTest, SealFailsWhenTheKeyCannotBeMade) {
  // A regular file where a parent folder is needed makes creating the key fail even for root,
  // which permission bits would not.
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/file", "not a folder"));
  auto sealed = Sealer(dir_ + "/file/Tovik/seal.key").Seal("x", "");
  ASSERT_FALSE(sealed);
  EXPECT_FALSE(Is(sealed.error(), ErrCannotOpen));
  // rfind with position 0 matches only at the start of the message.
  EXPECT_EQ(sealed.error().Message().rfind("sealing: ", 0), 0u) << sealed.error().Message();
}

// Both texts must occur in the same line, so a warning about something else does not count.
bool Logged(const MemoryLogSink& sink, std::string_view level, std::string_view text) {
  for (const std::string& line : sink.Lines()) {
    if (line.find(level) != std::string::npos && line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SecretsTest, KeyReadableByOthersIsMadePrivate) {
  std::string key = dir_ + "/Tovik/seal.key";
  auto sealed = Sealer(key).Seal("data", "");
  ASSERT_TRUE(sealed);
  // Readable by group and others, by the group alone, and by others alone.
  for (mode_t loose : {0644, 0640, 0604}) {
    ASSERT_EQ(::chmod(key.c_str(), loose), 0);
    // A new sink in each pass keeps an earlier warning from satisfying this pass's check.
    auto sink = std::make_shared<MemoryLogSink>();
    Sealer sealer(key, Logger({sink}));
    EXPECT_EQ(sealer.Open(*sealed, ""), "data");
    EXPECT_EQ(Mode(key), 0600u) << loose;
    EXPECT_TRUE(Logged(*sink, "level=WARN", "seal key was readable by others")) << loose;
  }
  // The loop covered opening; sealing with an existing loose key must tighten it too.
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  auto sink = std::make_shared<MemoryLogSink>();
  ASSERT_TRUE(Sealer(key, Logger({sink})).Seal("more", ""));
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_TRUE(Logged(*sink, "level=WARN", "seal key was readable by others"));
}

TEST_F(SecretsTest, KeyOfTheWrongLengthIsReplacedAtTheNextSeal) {
  std::string key = dir_ + "/Tovik/seal.key";
  ASSERT_TRUE(Sealer(key).Seal("old", ""));
  // Too short at 5 bytes, one byte too long at 33, and empty; a whole key has 32.
  for (const std::string& damaged : {std::string("short"), std::string(33, 'k'), std::string()}) {
    // Mode 0600 leaves the length as the only thing wrong with the key.
    ASSERT_TRUE(WriteFileAtomic(key, damaged, {.mode = 0600}));
    auto sink = std::make_shared<MemoryLogSink>();
    Sealer sealer(key, Logger({sink}));
    auto sealed = sealer.Seal("new", "e");
    ASSERT_TRUE(sealed) << sealed.error().Message();
    EXPECT_EQ(sealer.Open(*sealed, "e"), "new");
    EXPECT_EQ(ReadFile(key)->size(), 32u);
    EXPECT_EQ(Mode(key), 0600u);
    EXPECT_TRUE(Logged(*sink, "level=WARN", "seal key was damaged"));
    // The damaged key is kept beside the new one, not deleted.
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir_ + "/Tovik")) {
      if (e.path().filename().string().starts_with("seal.key.damaged-")) {
        ++aside;
        EXPECT_EQ(*ReadFile(e.path().string()), damaged);
        // Removed so that the next pass again counts exactly one file set aside.
        fs::remove(e.path());
      }
    }
    EXPECT_EQ(aside, 1);
  }
}

TEST(DefaultKeyPath, FollowsTheStateFolderRules) {
  struct Case {
    const char* state;
    const char* home;
    const char* want;
  } cases[] = {
      {"/s", "/h", "/s/Tovik/seal.key"},
      {nullptr, "/h", "/h/.local/state/Tovik/seal.key"},
      {"relative", "/h", "/h/.local/state/Tovik/seal.key"},  // a relative value is ignored
      {nullptr, nullptr, nullptr},
  };
  // A null value removes the variable, which is not the same as setting it to an empty string.
  auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  // Copied into a string because the pointer from getenv may not survive the setenv calls below.
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const auto& c : cases) {
    set("XDG_STATE_HOME", c.state);
    set("HOME", c.home);
    auto path = DefaultKeyPath();
    if (c.want) {
      EXPECT_EQ(path, c.want);
    } else {
      EXPECT_FALSE(path);
    }
  }
  unsetenv("XDG_STATE_HOME");
  set("HOME", old_home.empty() ? nullptr : old_home.c_str());
}

}  // namespace
}  // namespace tovik::secrets
