/*
 * Checks the names and the bytes of the zips that Write produces. ZipTest makes real files with a
 * set mode and time, collects the archive in a string through Into, and then reads it in two ways.
 * ReadBack goes through libarchive and shows what an extractor would get, while CentralDirectory
 * parses the raw records for what libarchive's reader hides, such as flags and unconverted names.
 * The tests that change the process's locale put it back, since later tests run in the same
 * process.
 */
#include "archive/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>

#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik::archive {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A folder name wins over the file names, then comes a single name's stem, then "Archive". The
// stem of ".env" is the whole name, because a dot in first place starts no extension, and a single
// empty name falls through to "Archive" because its stem is empty.
TEST(ZipName, Table) {
  struct Case {
    std::vector<std::string> names;
    std::string folder;
    std::string want;
  } cases[] = {
      {{"photo.final.png"}, "", "photo.final.zip"},
      {{".env"}, "", ".env.zip"},
      {{"README"}, "", "README.zip"},
      {{"a.png", "b.png"}, "", "Archive.zip"},
      {{}, "", "Archive.zip"},
      {{""}, "", "Archive.zip"},
      {{"a.png"}, "Reports", "Reports.zip"},
      {{"a.png", "b.png"}, "Reports", "Reports.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZipName(c.names, c.folder), c.want) << c.want;
}

// Only the last extension is cut off, and a name without one still gains ".pdf".
TEST(CompressedName, Table) {
  EXPECT_EQ(CompressedName("scan.pdf"), "scan (compressed).pdf");
  EXPECT_EQ(CompressedName("scan"), "scan (compressed).pdf");
  EXPECT_EQ(CompressedName("my.scan.pdf"), "my.scan (compressed).pdf");
}

// Each base has its own count, so the README in between doesn't disturb the numbers of a.txt. A
// name without an extension, which includes ".env", takes its number at the very end.
TEST(EntryName, NumbersRepeatsOfOneBase) {
  std::map<std::string, int> counts;
  std::vector<std::string> got;
  for (const char* base : {"a.txt", "a.txt", "README", "a.txt", "README", ".env", ".env"}) {
    got.push_back(entryName(base, counts));
  }
  EXPECT_THAT(got, ElementsAre("a.txt", "a (1).txt", "README", "a (2).txt", "README (1)", ".env",
                               ".env (1)"));
}

// What a reader finds in an archive.
struct Entry {
  std::string name;
  std::string data;
  int64_t mtime;
  mode_t mode;
  int64_t size;
};

std::vector<Entry> ReadBack(const std::string& zip) {
  // The reader hands names out in the locale's charset; the writer ran in the plain C locale.
  std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
  EXPECT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::vector<Entry> out;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK);
  struct archive_entry* e;
  int r;
  while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    Entry got{archive_entry_pathname(e), "", archive_entry_mtime(e), archive_entry_perm(e),
              archive_entry_size(e)};
    char buf[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) got.data.append(buf, n);
    // 0 is the end of the entry's data; a negative count is a read error.
    EXPECT_EQ(n, 0) << archive_error_string(a);
    out.push_back(std::move(got));
  }
  // A damaged header also ends the loop, and without this check it would pass for a shorter
  // archive.
  EXPECT_EQ(r, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  // Restored from a copy, because a later setlocale call may overwrite the string an earlier one
  // returned.
  std::setlocale(LC_CTYPE, old_locale.c_str());
  return out;
}

// The central directory as it is on disk: method, flags and raw name of each entry.
struct CentralEntry {
  uint16_t flags;
  uint16_t method;
  std::string name;
};

// Reads a little-endian number of up to four bytes, starting from its highest byte: 50 4b 01 02
// gives 0x02014b50. The range from `at` to `at + bytes` must lie within `s`.
uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

std::vector<CentralEntry> CentralDirectory(const std::string& zip) {
  // Searched from the back, since the end record follows all entries and their data might hold the
  // same four bytes.
  auto eocd = zip.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(eocd, std::string::npos);
  if (eocd == std::string::npos) return {};
  // The entry count and the directory's offset are read from the plain 16-bit and 32-bit fields,
  // so this helper suits only archives that don't need ZIP64 values there.
  size_t count = Le(zip, eocd + 10, 2);
  size_t at = Le(zip, eocd + 16, 4);
  std::vector<CentralEntry> out;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Le(zip, at, 4), 0x02014b50u);
    size_t name_len = Le(zip, at + 28, 2), extra = Le(zip, at + 30, 2),
           comment = Le(zip, at + 32, 2);
    out.push_back({static_cast<uint16_t>(Le(zip, at + 8, 2)),
                   static_cast<uint16_t>(Le(zip, at + 10, 2)), zip.substr(at + 46, name_len)});
    // A record is 46 fixed bytes followed by name, extra field and comment. A 5-byte name with a
    // 24-byte extra field and no comment puts the next record 75 bytes on.
    at += 46 + name_len + extra + comment;
  }
  return out;
}

class ZipTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& rel, const std::string& data, mode_t mode = 0644,
                   int64_t mtime = 1700000000) {
    std::string path = dir_ + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    auto fd = CreateExclusive(path, mode);
    EXPECT_TRUE(fd.has_value());
    EXPECT_TRUE(WriteAll(fd->Get(), data, path));
    // The mode given at creation is cut down by the umask; this sets it exactly.
    EXPECT_EQ(::fchmod(fd->Get(), mode), 0);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    // Comes after the write, which would otherwise move the modification time to now.
    EXPECT_EQ(::futimens(fd->Get(), times), 0);
    return path;
  }

  // The writer holds a reference, so `out` must outlive it. It appends, so a string used for two
  // archives would hold both.
  Writer Into(std::string& out) {
    return [&out](std::string_view bytes) -> Result<void> {
      out.append(bytes);
      return {};
    };
  }

  test::TempDir temp_{"zip"};
  const std::string dir_ = temp_.path();
};

TEST_F(ZipTest, WritesEveryFileOnceUnderUniqueNames) {
  // 300000 bytes exceed the 262144 of one read buffer, so the copy loop needs more than one read.
  // The pattern repeats every 251 bytes, which doesn't divide the buffer size, so a chunk in the
  // wrong place would show.
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  std::vector<std::string> paths = {
      Make("one/x.png", "first x", 0640, 1600000000),
      Make("two/x.png", "second x"),
      Make("one/a (1).txt", "an input that a generated name must not take"),
      Make("three/a.txt", "a"),
      Make("four/a.txt", "another a"),
      Make("Ünïcødé 日本.txt", "non-ascii"),
      Make("empty", ""),
      Make("big.bin", big, 0600),
  };
  std::string zip;
  std::vector<int64_t> reported;
  auto r = Write(Context::Background(), Into(zip), FilesAt(paths),
                 [&](int64_t n) { reported.push_back(n); });
  ASSERT_TRUE(r) << r.error().Message();

  auto entries = ReadBack(zip);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // The last a.txt would be "a (1).txt", but an input already took that name, so the count moves
  // on to "a (2).txt".
  EXPECT_THAT(names, ElementsAre("x.png", "x (1).png", "a (1).txt", "a.txt", "a (2).txt",
                                 "Ünïcødé 日本.txt", "empty", "big.bin"));
  ASSERT_EQ(entries.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    auto want = ReadFile(paths[i]);
    EXPECT_EQ(entries[i].data, *want) << names[i];
  }
  EXPECT_EQ(entries[0].mtime, 1600000000);
  EXPECT_EQ(entries[0].mode, 0640u);
  EXPECT_EQ(entries[1].mtime, 1700000000);
  EXPECT_EQ(entries[7].mode, 0600u);
  // One call per file in input order, with the uncompressed size; the empty file is reported too,
  // as 0.
  EXPECT_THAT(reported, ElementsAre(7, 8, 44, 1, 9, 9, 0, 300000));

  // On disk: Deflate for every file with content, UTF-8 flag on the non-ASCII name, no folders.
  auto central = CentralDirectory(zip);
  ASSERT_EQ(central.size(), paths.size());
  for (size_t i = 0; i < central.size(); ++i) {
    EXPECT_EQ(central[i].name, names[i]);
    // Method 8 is Deflate. An empty file has nothing to compress, so its method is left open.
    if (names[i] != "empty") {
      EXPECT_EQ(central[i].method, 8) << names[i];
    }
  }
  // Bit 11 marks the name as UTF-8.
  EXPECT_TRUE(central[5].flags & (1 << 11));
}

TEST_F(ZipTest, NoFilesWritesNothing) {
  std::string zip;
  // The empty list is refused before the zip is opened, so the writer isn't called at all.
  auto r = Write(Context::Background(), Into(zip), FilesAt({}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNoFiles));
  EXPECT_EQ(zip, "");
}

TEST_F(ZipTest, CancelledContextStopsBeforeTheFirstFile) {
  Context ctx = Context::Background().WithCancel();
  // Cancelled ahead of the call, so the check at the top of the file loop ends it before a.txt is
  // opened.
  ctx.Cancel();
  std::string zip;
  int calls = 0;
  auto r = Write(ctx, Into(zip), FilesAt({Make("a.txt", "a")}), [&](int64_t) { ++calls; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCancelled));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(zip.find(std::string("PK\x05\x06", 4)), std::string::npos);  // left unfinished
}

TEST_F(ZipTest, FailuresNameTheirStep) {
  std::string zip;
  auto missing =
      Write(Context::Background(), Into(zip), FilesAt({Make("a.txt", "a"), dir_ + "/gone.txt"}));
  ASSERT_FALSE(missing);
  // The first file is fine, so this failure comes midway through an archive, and the cause can
  // still be matched through the added prefix.
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
  EXPECT_THAT(missing.error().Message(), ::testing::StartsWith("opening file to zip: "));

  std::string unreadable;
  // A folder can be opened for reading, so it is the file type check that refuses it, with the
  // path in the message.
  auto dir = Write(Context::Background(), Into(unreadable), FilesAt({dir_}));
  ASSERT_FALSE(dir);
  EXPECT_THAT(dir.error().Message(), ::testing::HasSubstr("tovik-zip-"));

  const Error full("disk full");
  auto failing = [&](std::string_view) -> Result<void> { return Fail(full); };
  auto r =
      Write(Context::Background(), failing, FilesAt({Make("b.txt", std::string(1 << 20, 'b'))}));
  ASSERT_FALSE(r);
  // Matched as an error and not by its text: the output callback keeps the writer's own error
  // aside, and that one is returned in place of libarchive's message.
  EXPECT_TRUE(Is(r.error(), full)) << r.error().Message();
}

// Readers that honour the UTF-8 flag refuse a name that isn't UTF-8, and Windows extractors
// split names at backslashes.
TEST_F(ZipTest, EntryNamesSuitEveryReader) {
  std::vector<std::string> paths = {
      Make("Ünï.txt", "flagged"),
      Make("raw\xff\xfe.txt", "not UTF-8"),
      Make("..\\..\\evil.txt", "backslashes"),
      Make("one/.._.._evil.txt", "already that name"),
  };
  // Whatever the program's own locale is (a desktop session's is UTF-8).
  std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::string zip;
  auto r = Write(Context::Background(), Into(zip), FilesAt(paths));
  std::setlocale(LC_CTYPE, old_locale.c_str());
  ASSERT_TRUE(r) << r.error().Message();
  auto central = CentralDirectory(zip);
  ASSERT_EQ(central.size(), 4u);
  EXPECT_EQ(central[0].name, "Ünï.txt");
  EXPECT_TRUE(central[0].flags & (1 << 11));
  EXPECT_EQ(central[1].name, "raw\xff\xfe.txt");
  // The byte 0xff never occurs in UTF-8, so the name is stored as it is, without the flag.
  EXPECT_FALSE(central[1].flags & (1 << 11));
  EXPECT_EQ(central[2].name, ".._.._evil.txt");
  // Both inputs have the same base once backslashes are replaced, so the later one gets the
  // number, even though its file really has that name.
  EXPECT_EQ(central[3].name, ".._.._evil (1).txt");
  for (const auto& e : central) EXPECT_EQ(e.name.find('\\'), std::string::npos) << e.name;
}

// A FIFO or a folder among the files fails at once instead of waiting for a writer.
TEST_F(ZipTest, OnlyRegularFilesAreZipped) {
  std::string fifo = dir_ + "/pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Nothing has the FIFO open for writing, so a blocking open would hang here; the non-blocking
  // one gets through to the file type check.
  for (const std::string& path : {fifo, dir_}) {
    std::string zip;
    auto r = Write(Context::Background(), Into(zip), FilesAt({path}));
    ASSERT_FALSE(r) << path;
    EXPECT_THAT(r.error().Message(), ::testing::HasSubstr("is not a regular file"));
  }
}

// A sparse file just over 4 GiB needs ZIP64 sizes; the archive itself stays small.
TEST_F(ZipTest, LargeFileUsesZip64) {
  std::string path = Make("huge.bin", "");
  // This is 4294967306, just past 4294967295, the largest size a 32-bit field can hold.
  const int64_t size = (int64_t{1} << 32) + 10;
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
  std::string zip;
  auto r = Write(Context::Background(), Into(zip), FilesAt({path, Make("after.txt", "after")}));
  ASSERT_TRUE(r) << r.error().Message();

  struct archive* a = archive_read_new();
  // The seekable reader goes by the central directory, so the size is known before any data is
  // read.
  archive_read_support_format_zip_seekable(a);
  ASSERT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK);
  struct archive_entry* e;
  ASSERT_EQ(archive_read_next_header(a, &e), ARCHIVE_OK);
  EXPECT_STREQ(archive_entry_pathname(e), "huge.bin");
  EXPECT_EQ(archive_entry_size(e), size);
  ASSERT_EQ(archive_read_data_skip(a), ARCHIVE_OK);
  // Finding the second entry shows that the first one's large size didn't upset the offsets after
  // it.
  ASSERT_EQ(archive_read_next_header(a, &e), ARCHIVE_OK);
  EXPECT_STREQ(archive_entry_pathname(e), "after.txt");
  archive_read_free(a);
}

}  // namespace
}  // namespace tovik::archive
