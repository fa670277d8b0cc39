/*
 * Tests the file helpers against real files in a temporary folder made for each test, plus one
 * pipe and one file from /proc. The fixture hands out paths inside that folder and lists its
 * names, so a test can check both what a call returned and what it left on disk. The tests of
 * errno errors and path splitting touch no files and use no fixture.
 */
#include "base/files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename());
    }
    // A directory iterator gives names in no fixed order, so they are sorted before a test
    // compares them with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir temp_{"files"};
  std::string dir_;
};

TEST_F(FilesTest, CreateExclusiveRefusesAnExistingFile) {
  // The returned descriptor is a temporary and closes at the end of this statement; the empty file
  // stays and makes the next call fail.
  ASSERT_TRUE(CreateExclusive(Path("a"), 0600));
  auto again = CreateExclusive(Path("a"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(Is(again.error(), ErrExist));
  auto missing = ReadFile(Path("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
}

TEST_F(FilesTest, ReadFileGivesEveryByteWhateverTheSize) {
  // A photo's size too, whose buffer is read into huge pages.
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{200000}, size_t{5} << 20}) {
    std::string data(size, '\0');
    // The pattern shifts with the size: 65536 gives 0, 7, 14 and so on, 65537 gives 1, 8, 15.
    // Bytes left from the file before, or a block put in the wrong place, would therefore show up
    // in most cases.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + size);
    ASSERT_TRUE(WriteFileAtomic(Path("f"), data));
    auto read = ReadFile(Path("f"));
    ASSERT_TRUE(read) << size;
    EXPECT_EQ(*read, data) << size;
  }
  // Files whose size the system does not know ahead are read to their end.
  auto status = ReadFile("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Name:"), std::string::npos);
  // This field stands well below the name on the first line, so finding it shows that reading went
  // on past the start.
  EXPECT_NE(status->find("VmRSS:"), std::string::npos);
}

TEST_F(FilesTest, ReadAllStopsPastItsLimit) {
  ASSERT_TRUE(WriteFileAtomic(Path("f"), std::string(100, 'x')));
  struct Case {
    size_t max;
    bool fits;
  };
  // The limit is inclusive: 100 bytes fit a limit of 100, while 99 is one too few.
  for (Case c : {Case{100, true}, Case{99, false}, Case{0, false}}) {
    // Opened anew for each case, because reading moves the descriptor's offset and a second read
    // would find only what is left.
    auto fd = OpenFile(Path("f"), O_RDONLY);
    ASSERT_TRUE(fd);
    auto read = ReadAll(fd->Get(), "f", c.max);
    EXPECT_EQ(static_cast<bool>(read), c.fits) << c.max;
    if (!read) {
      EXPECT_TRUE(Is(read.error(), ErrFileTooLarge)) << c.max;
    }
  }
  // A pipe has no size ahead: the limit holds as the bytes come.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  UniqueFd reader(pipe_fds[0]), writer(pipe_fds[1]);
  // 5000 bytes fit into a pipe's default buffer on Linux, so this write finishes although nobody
  // reads yet.
  ASSERT_TRUE(WriteAll(writer.Get(), std::string(5000, 'y'), "pipe"));
  // The reader meets the end of the data only once the writing end is closed.
  ASSERT_TRUE(writer.Close());
  auto piped = ReadAll(reader.Get(), "pipe", 4999);
  ASSERT_FALSE(piped);
  EXPECT_TRUE(Is(piped.error(), ErrFileTooLarge));
}

TEST(ErrnoErrorTest, EachKindWrapsItsSentinelAndNoOther) {
  const std::vector<Error> kinds = {ErrNotExist, ErrExist,      ErrBusy,
                                    ErrSymlink,  ErrPermission, ErrNoSpace};
  // Two or three codes may share a sentinel; an empty kind means that the error wraps none of the
  // six.
  const struct {
    int err;
    std::optional<Error> kind;
  } cases[] = {
      {ENOENT, ErrNotExist},  {EEXIST, ErrExist},     {EBUSY, ErrBusy},
      {ETXTBSY, ErrBusy},     {ELOOP, ErrSymlink},    {EACCES, ErrPermission},
      {EPERM, ErrPermission}, {EROFS, ErrPermission}, {ENOSPC, ErrNoSpace},
      {EDQUOT, ErrNoSpace},   {EIO, std::nullopt},    {EISDIR, std::nullopt},
  };
  for (const auto& c : cases) {
    const Error err = ErrnoError("rename", "a b", c.err);
    EXPECT_EQ(err.Message(), fmt::format("rename a b: {}", std::strerror(c.err)));
    for (const Error& kind : kinds) {
      // Each of the 12 codes is held against all six sentinels, so a wrong extra match fails as
      // surely as a missing one. With no kind the expected answer is false six times.
      EXPECT_EQ(Is(err, kind), c.kind && Is(*c.kind, kind)) << c.err << " " << kind.Message();
    }
  }
}

TEST_F(FilesTest, RenameNoReplaceNeverReplaces) {
  ASSERT_TRUE(WriteFileAtomic(Path("from"), "new"));
  ASSERT_TRUE(WriteFileAtomic(Path("to"), "old"));
  auto r = RenameNoReplace(Path("from"), Path("to"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrExist));
  EXPECT_EQ(*ReadFile(Path("to")), "old");
  // This works only if the refused rename above left the source in place.
  ASSERT_TRUE(RenameNoReplace(Path("from"), Path("free")));
  EXPECT_EQ(*ReadFile(Path("free")), "new");
  // The exact list also shows that the old name is gone and that no helper file stayed behind.
  EXPECT_EQ(Names(), (std::vector<std::string>{"free", "to"}));
}

TEST_F(FilesTest, RandomNames) {
  std::string hex = RandomHex(32);
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two draws of 32 hexadecimal digits agree by chance once in 2^128, so equal strings mean a
  // broken source.
  EXPECT_NE(RandomHex(32), hex);
  EXPECT_EQ(RandomDigits(7).find_first_not_of("0123456789"), std::string::npos);
}

// Covers the edges: a bare name has the parent ".", the root is its own last element, a trailing
// slash is ignored, and joining does not double a slash.
TEST(Paths, DirBaseJoin) {
  EXPECT_EQ(DirName("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(DirName("c.txt"), ".");
  EXPECT_EQ(DirName("/c"), "/");
  EXPECT_EQ(BaseName("/a/b/"), "b");
  EXPECT_EQ(BaseName("/"), "/");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

}  // namespace
}  // namespace tovik
