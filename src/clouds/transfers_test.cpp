/*
 * Runs chunked uploads, downloads and progress percentages against real files in a temporary
 * directory. For uploads, the ChunkSender callbacks drain each chunk's body with ReadBody, as a
 * sender would, and compare the bytes with the file. For downloads, Reader plays the network: it
 * hands out a text in pieces and then either ends or fails. The folder is then inspected for the
 * final file and for leftovers.
 */
#include "clouds/transfers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/atomic_write.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"
#include "clouds/testing/local_files.hpp"

namespace tovik::clouds {
namespace {

namespace fs = std::filesystem;

class TransfersTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  size_t Entries(const std::string& dir) {
    // The iterator also yields hidden names, so a ".tovik-download-" temporary left behind raises
    // the count.
    return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  }
  test::TempDir temp_{"transfers"};
  std::string dir_;
};

// What a body gives when read to its end, in pieces of at most `piece` bytes.
Result<std::string> ReadBody(const http::BodyFactory& factory, size_t piece) {
  // Each factory call makes a body with its own position counter starting at 0, so the same chunk
  // can be read twice.
  http::RequestBody body = factory();
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    auto n = body.read(buf.data(), buf.size());
    if (!n) return Fail(n.error());
    // A body gives 0 only when its stated size is used up or the buffer has no room, so `piece`
    // must be above 0.
    if (*n == 0) break;
    out.append(buf.data(), *n);
  }
  // An ASSERT macro returns void and cannot stand in a function that returns a value.
  EXPECT_EQ(static_cast<int64_t>(out.size()), body.size);
  return out;
}

TEST_F(TransfersTest, ChunksCoverTheFileInOrderReadFromTheFile) {
  // The order is bytes, offset, total, while Chunk puts the offset first.
  struct Call {
    int64_t bytes;
    int64_t offset;
    int64_t total;
    bool operator==(const Call&) const = default;
  };
  struct Case {
    int64_t size;
    std::vector<Call> calls;
  };
  const int64_t k = 4096;
  // The loop runs once before testing the offset, so size 0 still gives one chunk. 2 * k stops
  // when the offset reaches 8192, with no empty chunk after it; 2 * k + 5 leaves a last chunk of
  // 5.
  std::vector<Case> cases = {
      {0, {{0, 0, 0}}},
      {1, {{1, 0, 1}}},
      {k, {{k, 0, k}}},
      {2 * k, {{k, 0, 2 * k}, {k, k, 2 * k}}},
      {2 * k + 5, {{k, 0, 2 * k + 5}, {k, k, 2 * k + 5}, {5, 2 * k, 2 * k + 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string path = dir_ + "/f";
    std::string content(static_cast<size_t>(c.size), '\0');
    // 251 does not divide 4096, so the second chunk starts with 4096 % 251 = 80, not 0, and a
    // chunk read from the wrong offset shows up.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(WriteFileAtomic(path, content));
    std::vector<Call> calls;
    std::string joined;
    // Bodies keep only the raw descriptor of this temporary LocalFile, so they must be read inside
    // the callback, before the call ends.
    auto r = chunks(testing::LocalFiles::Open(path), k, [&](const Chunk& chunk) -> Result<void> {
      calls.push_back({chunk.size, chunk.offset, chunk.total});
      // Each attempt reads the chunk afresh, in whatever pieces the sender asks for.
      auto first = ReadBody(chunk.body, 1000);
      auto again = ReadBody(chunk.body, 1 << 20);
      if (!first || !again) return Fail(Error("unreadable chunk"));
      EXPECT_EQ(*first, *again);
      joined.append(*first);
      return {};
    });
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(joined, content);
  }
}

TEST_F(TransfersTest, AFileThatShrankFailsItsChunk) {
  const std::string path = dir_ + "/f";
  ASSERT_TRUE(WriteFileAtomic(path, std::string(64, 'x')));
  LocalFile file = testing::LocalFiles::Open(path);
  // The size of 64 was taken at opening. The first chunk reads bytes 0 to 31; the second gets the
  // 8 bytes left, then the end of the file where 24 more are due.
  ASSERT_EQ(::truncate(path.c_str(), 40), 0);
  std::vector<std::string> reads;
  auto r = chunks(file, 32, [&](const Chunk& chunk) -> Result<void> {
    auto got = ReadBody(chunk.body, 64);
    if (!got) return Fail(got.error());
    reads.push_back(*got);
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "reading file to upload: " + path + " ended early");
  EXPECT_EQ(reads, std::vector<std::string>{std::string(32, 'x')});
}

TEST_F(TransfersTest, ChunkFailuresEndTheLoop) {
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/f", std::string(64, 'x')));
  int calls = 0;
  auto refused =
      chunks(testing::LocalFiles::Open(dir_ + "/f"), 16, [&](const Chunk&) -> Result<void> {
        // 64 bytes in chunks of 16 would make four calls; a count of 1 shows that the first error
        // stops the loop.
        ++calls;
        return Fail(Error("Drive upload: HTTP 400"));
      });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Drive upload: HTTP 400");
  EXPECT_EQ(calls, 1);
}

http::ReadFunc Reader(std::string data, bool fail_at_end) {
  // Copies of a std::function must share one position, hence the shared pointer.
  auto offset = std::make_shared<size_t>(0);
  return [data, fail_at_end, offset](char* buf, size_t cap) -> Result<size_t> {
    size_t n = std::min(cap, data.size() - *offset);
    // The failure comes only after all data was handed over, so part of the download is already in
    // the temporary.
    if (n == 0 && fail_at_end) return Fail(Error("connection reset"));
    std::memcpy(buf, data.data() + *offset, n);
    *offset += n;
    return n;
  };
}

TEST_F(TransfersTest, DownloadsReplaceTheFileOnlyWhenComplete) {
  const Destination into{.root = dir_, .rel = "Work/report.pdf"};
  const std::string dest = dir_ + "/Work/report.pdf";
  ASSERT_TRUE(writeDownload(into, Reader("first", false)));
  EXPECT_EQ(ReadFile(dest), "first");
  // 3 MiB through the 64 KiB buffer takes 48 reads with data and one that gives 0.
  ASSERT_TRUE(writeDownload(into, Reader(std::string(3 << 20, 'n'), false)));
  EXPECT_EQ(ReadFile(dest)->size(), size_t{3 << 20});

  ASSERT_TRUE(writeDownload(into, Reader("second", false)));
  auto failed = writeDownload(into, Reader("partial", true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "downloading report.pdf: connection reset");
  EXPECT_EQ(ReadFile(dest), "second");
  // Only report.pdf remains: the temporary holding "partial" was removed.
  EXPECT_EQ(Entries(dir_ + "/Work"), 1u);

  // A folder in the way of the rename: the temporary goes too.
  ASSERT_TRUE(MakeDirs(dir_ + "/Work/taken/inside"));
  auto blocked = writeDownload({.root = dir_, .rel = "Work/taken"}, Reader("x", false));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Message().starts_with("placing download: "));
  // The two entries are report.pdf and the folder "taken".
  EXPECT_EQ(Entries(dir_ + "/Work"), 2u);
}

TEST(Percent, IsWholeAndFullForNothing) {
  EXPECT_EQ(percent(0, 10), 0);
  EXPECT_EQ(percent(3, 10), 30);
  EXPECT_EQ(percent(9, 10), 90);
  EXPECT_EQ(percent(10, 10), 100);
  EXPECT_EQ(percent(0, 0), 100);
  EXPECT_EQ(percent(5, -1), 100);
  // Totals beyond 32 bits: 2^40 * 100 still fits in int64_t.
  EXPECT_EQ(percent(int64_t{1} << 40, int64_t{1} << 41), 50);
  int seen = -1;
  // An empty function is skipped; calling it would throw.
  report(nullptr, 5);
  report([&](int v) { seen = v; }, 42);
  EXPECT_EQ(seen, 42);
}

}  // namespace
}  // namespace tovik::clouds
