// Folders reached through a second path: a symbolic link here, and a bind mount in a mount
// namespace of the test's own. A move to such a path is a no-op or refused, and every file stays.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/testing/temp_dir.hpp"
#include "storage/testing/store_fixture.hpp"

// Handed to posix_spawnp, so the child inherits the variable set just before.
extern char** environ;

namespace tovik::storage {
namespace {

namespace fs = std::filesystem;
using testing::StoreTest;

// Tells the two runs apart: unset in the ordinary run, set in the one inside the namespace.
constexpr const char* kInNamespace = "TOVIK_TEST_MOUNT_NAMESPACE";

// Runs the current test again inside `unshare -m` (a mount namespace of its own, mounts
// private), where it finds kInNamespace set. Gives why that can't be done here, if it can't.
std::optional<std::string> RerunInMountNamespace() {
  if (geteuid() != 0) return "bind mounts need root";
  // A trial run with `true`, so that a machine without mount namespaces skips the test, while a
  // failure in the real run below counts as one.
  if (::system("unshare -m --propagation private true 2>/dev/null") != 0) {
    return "no mount namespace can be made here (unshare -m failed)";
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Limits the child to the running test, for example
  // "--gtest_filter=IdentityTest.ABindMountOfTheRootIsTheSameRoot".
  std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  // Resolved here because in the child "/proc/self/exe" would name unshare, not this test program.
  std::string exe = fs::read_symlink("/proc/self/exe");
  std::vector<std::string> args = {"unshare", "-m", "--propagation", "private", exe, filter};
  std::vector<char*> argv;
  // These pointers reach into `args`, which must not change or go away before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv(kInNamespace, "1", 1);
  pid_t pid = 0;
  // The variable is set just for this call and removed right after it; left set, later tests in
  // this process would mount outside a namespace of their own.
  int spawned = ::posix_spawnp(&pid, "unshare", nullptr, nullptr, argv.data(), environ);
  ::unsetenv(kInNamespace);
  if (spawned != 0) return "unshare could not be started";
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal fails the WIFEXITED part, so a crash counts as a failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed inside its mount namespace (its output is above)";
  // Means that the child ran, not that it passed: a failure is already recorded by the EXPECT
  // above.
  return std::nullopt;
}

// Goes first in a test body. In the ordinary run it skips or returns, so the rest of the body runs
// just in the child; a macro is needed because the return must leave the test itself. SetUp and
// TearDown run in both processes.
#define IN_OWN_MOUNT_NAMESPACE()                                  \
  if (::getenv(kInNamespace) == nullptr) {                        \
    if (auto why = RerunInMountNamespace()) GTEST_SKIP() << *why; \
    return;                                                       \
  }

// Gives each test two files in two shelf folders, and a folder outside the root in which second
// paths to them are placed.
class IdentityTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Write("storage/.tovik-shelf", "");
    Write("storage/Tovik/a.txt", "a");
    Write("storage/Work/b.txt", "b");
    // A sibling of the root, not a folder in it, so it leads to the storage just through the links
    // and mounts a test adds.
    other_ = root_ + "-elsewhere";
    fs::create_directories(other_);
  }
  void TearDown() override {
    // Unmounting must come before remove_all, which would otherwise go through a mount and delete
    // the storage's own files. The reverse order takes the latest mount off first, and MNT_DETACH
    // works even while one is in use.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    fs::remove_all(other_);
  }
  void Bind(const std::string& from, const std::string& to) {
    // The mount point has to exist before something can be mounted on it.
    fs::create_directories(to);
    ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0)
        << from << " -> " << to << ": " << strerror(errno);
    // Reached just after a successful mount, so TearDown has nothing else to undo.
    mounts_.push_back(to);
  }
  // Every file of the shelf is still there, once.
  void ExpectShelfKept() {
    EXPECT_EQ(Read("storage/Tovik/a.txt"), "a");
    EXPECT_EQ(Read("storage/Work/b.txt"), "b");
    auto files = store_->List(Context::Background());
    ASSERT_TRUE(files);
    // SetUp wrote three files; the empty ".tovik-shelf" is not expected in the list.
    EXPECT_EQ(files->size(), 2u);
  }
  std::string other_;
  std::vector<std::string> mounts_;
};

TEST_F(IdentityTest, ASecondPathThroughALinkIsTheSameFolder) {
  fs::create_directory_symlink(root_, other_ + "/root");
  fs::create_directory_symlink(root_ + "/storage/Tovik", other_ + "/shelf");
  EXPECT_TRUE(SameRoot(root_, other_ + "/root"));
  // The same root: nothing to do.
  ASSERT_TRUE(Relocate(Context::Background(), root_, other_ + "/root"));
  ExpectShelfKept();
  // Inside the storage, reached through the link.
  auto r = Relocate(Context::Background(), root_, other_ + "/root/storage/Tovik/new");
  // The folder "new" does not exist, so the overlap has to be recognised from the part of the path
  // that does.
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrLocationOverlaps));
  EXPECT_TRUE(Is(store_->CheckOutFolder(other_ + "/shelf", "").error(), ErrTargetInOwnFolders));
  // The store itself never copies a file onto itself.
  auto moved = store_->MoveTo(Context::Background(), Abs("storage/Tovik/a.txt"), other_ + "/shelf",
                              "", nullptr);
  ASSERT_TRUE(moved.Err);
  // Through the link the target "a.txt" is the source itself; copying and then removing the source
  // would lose the sole copy.
  EXPECT_TRUE(Is(*moved.Err, ErrSameFile));
  ExpectShelfKept();
}

// A bind mount has no link to resolve: the two paths stay different as text, so the folders'
// identity has to show that they are one.
TEST_F(IdentityTest, ABindMountOfTheRootIsTheSameRoot) {
  IN_OWN_MOUNT_NAMESPACE();
  Bind(root_, other_ + "/root");
  EXPECT_TRUE(SameRoot(root_, other_ + "/root"));
  ASSERT_TRUE(Relocate(Context::Background(), root_, other_ + "/root"));
  ExpectShelfKept();
}

TEST_F(IdentityTest, ABindMountInsideTheStorageIsRefusedAsANewRoot) {
  IN_OWN_MOUNT_NAMESPACE();
  Bind(root_ + "/storage", other_ + "/storage-here");
  Bind(root_ + "/storage/Work", other_ + "/work-here");
  // "holder" is an ordinary folder and just its "storage" is the mounted one, so the overlap shows
  // one level below the proposed root.
  Bind(root_ + "/storage", other_ + "/holder/storage");
  // Covers the storage itself, a folder in it, a folder not yet made below that, and a root whose
  // storage folder is the present one.
  for (const std::string& to : {other_ + "/storage-here", other_ + "/work-here",
                                other_ + "/work-here/deeper", other_ + "/holder"}) {
    auto r = Relocate(Context::Background(), root_, to);
    ASSERT_FALSE(r) << to;
    EXPECT_TRUE(Is(r.error(), ErrLocationOverlaps)) << to << ": " << r.error().Message();
    // Checked after each refusal, so a file moved before the error shows up with the target that
    // caused it.
    ExpectShelfKept();
  }
}

TEST_F(IdentityTest, AShelfFolderThroughABindMountIsNoTargetForMoveTo) {
  IN_OWN_MOUNT_NAMESPACE();
  Bind(root_ + "/storage/Tovik", other_ + "/shelf");
  Bind(root_ + "/storage", other_ + "/all");
  // The first target is a mount point itself, the second an ordinary folder inside a mount.
  for (const std::string& target : {other_ + "/shelf", other_ + "/all/Work"}) {
    auto checked = store_->CheckOutFolder(target, "");
    ASSERT_FALSE(checked) << target;
    EXPECT_TRUE(Is(checked.error(), ErrTargetInOwnFolders)) << target;
  }
  auto moved = store_->MoveTo(Context::Background(), Abs("storage/Tovik/a.txt"), other_ + "/shelf",
                              "", nullptr);
  ASSERT_TRUE(moved.Err);
  EXPECT_TRUE(Is(*moved.Err, ErrSameFile));
  auto copied =
      store_->CopyTo(Context::Background(), Abs("storage/Tovik/a.txt"), other_ + "/shelf", nullptr);
  ASSERT_FALSE(copied);
  // The copy is refused as well: opening the target for writing could empty the file being read.
  EXPECT_TRUE(Is(copied.error(), ErrSameFile));
  ExpectShelfKept();
}

// Being inside one of the program's own folders is refused, but holding one is not: `data`
// contains "logs" and passes. A folder that does not exist yet, such as "x", passes too, with its
// path cleaned.
TEST(CheckLocationTest, RefusesWhatCanNotHoldTheStorage) {
  test::TempDir temp("location");
  const std::string data = temp.Path("data");
  const std::string cache = temp.Path("cache");
  fs::create_directories(data + "/logs");
  fs::create_directories(cache);
  // A link to "/", so that the root is refused by where a path leads and not just by its spelling.
  fs::create_directory_symlink("/", temp.Path("top"));
  const std::vector<OwnFolder> own = {{data + "/logs", "log folder"}, {cache, "cache folder"}};
  // The NUL case gives its length, 8, because a string built from the pointer alone would end at
  // "/tmp/a".
  struct Case {
    std::string path;
    std::string clean;  // empty: refused with `err`
    std::string err;
  } const cases[] = {
      {data, data, ""},
      {data + "/../data/./x/", data + "/x", ""},
      {std::string("/tmp/a\0b", 8), "",
       "storage: this folder can't hold the storage: \"/tmp/a\\x00b\" holds a NUL character"},
      {"/", "", "storage: this folder can't hold the storage: \"/\" is the file-system root"},
      {"/tmp/..", "",
       "storage: this folder can't hold the storage: \"/tmp/..\" is the file-system root"},
      {temp.Path("top"), "",
       "storage: this folder can't hold the storage: \"" + temp.Path("top") +
           "\" is the file-system root"},
      {data + "/logs/x", "",
       "storage: this folder can't hold the storage: \"" + data +
           "/logs/x\" is inside Tovik's log "
           "folder \"" +
           data + "/logs\""},
      {cache, "",
       "storage: this folder can't hold the storage: \"" + cache +
           "\" is inside Tovik's cache "
           "folder \"" +
           cache + "\""},
  };
  for (const Case& c : cases) {
    auto r = CheckLocation(c.path, own);
    if (c.clean.empty()) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_TRUE(Is(r.error(), ErrBadLocation));
      // Compares the whole message, which also fixes how paths are quoted: the NUL must appear as
      // \x00.
      EXPECT_EQ(r.error().Message(), c.err);
    } else {
      ASSERT_TRUE(r) << c.path << ": " << r.error().Message();
      EXPECT_EQ(*r, c.clean);
    }
  }
}

}  // namespace
}  // namespace tovik::storage
