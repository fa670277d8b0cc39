/*
 * Exercises the store's operations that import, save, rename, copy out and move out files, against
 * real directories on disk. The fixture tests put their sources in a directory outside the storage
 * or write straight into the storage, call operations on store_, then check the returned record or
 * error, the names and bytes on disk, and what ignorer_ and thumbs_ recorded. Those recordings
 * build up within a test, so an expectation on them covers the steps before it as well. The retry
 * helper is tested without the fixture, on a manual clock.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_write.hpp"
#include "base/testing/manual_clock.hpp"
#include "base/testing/temp_dir.hpp"
#include "storage/internal.hpp"
#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

using domain::StoredFile;
using testing::BMP;
using testing::PNG;
using testing::StoreTest;
namespace fs = std::filesystem;

class OperationsTest : public StoreTest {
 protected:
  void SetUp() override {
    // GoogleTest calls just this override, so the base class's set-up has to be called by hand.
    StoreTest::SetUp();
    outside_ = outside_dir_.path();
  }
  // A file outside the storage with a fixed modification time.
  std::string Outside(const std::string& name, std::string_view data) {
    std::string path = outside_ + "/" + name;
    // ASSERT macros can't be used in a function that returns a value, so a failed write marks the
    // test as failed and the path is still returned.
    EXPECT_TRUE(WriteFileAtomic(path, data, {.flush = false}));
    // The access time is left alone and the modification time is put well in the past, so a copy
    // stamped with the current time can't pass for one that kept it.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }
  // Whole seconds, or -1 when the file can't be examined, so a missing file fails the comparison
  // with an expected time.
  static int64_t ModTime(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
  }
  test::TempDir outside_dir_{"outside"};
  std::string outside_;
};

TEST_F(OperationsTest, ImportCopiesUnderAFreeNameKeepingTheModificationTime) {
  std::string src = Outside("a.png", PNG(7, 3));
  std::vector<int64_t> progress;
  auto first =
      store_->Import(Context::Background(), src, "", [&](int64_t n) { progress.push_back(n); });
  auto second = store_->Import(Context::Background(), src, "", nullptr);
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, (StoredFile{.Name = "a.png",
                                .Path = "storage/Tovik/a.png",
                                .Size = static_cast<int64_t>(PNG(7, 3).size()),
                                .Width = 7,
                                .Height = 3,
                                .Folder = "Tovik"}));
  // The same source finds a.png taken by the first import, and the number goes before the
  // extension.
  EXPECT_EQ(second->Name, "a (1).png");
  EXPECT_EQ(ModTime(Abs("storage/Tovik/a.png")), 1'600'000'000);
  EXPECT_EQ(ModTime(Abs("storage/Tovik/a (1).png")), 1'600'000'000);
  // Progress reports are increments, not running totals, so their sum must be the file's size
  // however many reports there were.
  int64_t total = 0;
  for (int64_t n : progress) total += n;
  EXPECT_EQ(total, first->Size);
  EXPECT_EQ(Names("storage/Tovik"), (std::vector<std::string>{"a (1).png", "a.png"}));
  // Each candidate is registered before the rename onto it.
  for (const auto& call : ignorer_->Calls()) EXPECT_FALSE(call.existed) << call.path;
}

TEST_F(OperationsTest, ImportKeepsTheHolesOfASparseFile) {
  // 64 MiB on the surface, two small pieces of data and a hole at the end.
  constexpr off_t kSize = 64 << 20;
  std::string src = outside_ + "/disk.img";
  {
    // The block ends the descriptor's life, so the file is closed before the import opens it.
    UniqueFd fd(::open(src.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Valid());
    // Growing an empty file writes no data, and the two writes at 1 MiB and 32 MiB leave holes
    // before, between and after them. A copy that stopped at the last piece of data would lose the
    // final hole and come out too short.
    ASSERT_EQ(::ftruncate(fd.Get(), kSize), 0);
    ASSERT_EQ(::pwrite(fd.Get(), "head", 4, 1 << 20), 4);
    ASSERT_EQ(::pwrite(fd.Get(), "middle", 6, 32 << 20), 6);
  }
  std::vector<int64_t> progress;
  auto r =
      store_->Import(Context::Background(), src, "", [&](int64_t n) { progress.push_back(n); });
  ASSERT_TRUE(r) << r.error().Message();
  std::string copy = Abs(r->Path);
  // The two fallback texts differ, so two failed reads can't compare as equal.
  EXPECT_EQ(ReadFile(copy).value_or("copy unread"), ReadFile(src).value_or("source unread"));
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kSize);
  // What the file system gives two small pieces of data, not 64 MiB.
  EXPECT_LT(st.st_blocks * 512, 4 << 20) << st.st_blocks;
  int64_t total = 0;
  for (int64_t n : progress) total += n;
  // Holes count as progress too: the reports add up to 67,108,864 bytes, not to the 10 bytes of
  // data written.
  EXPECT_EQ(total, kSize);
}

TEST_F(OperationsTest, ImportChecksNamesAndImagesBeforeStoring) {
  struct Case {
    std::string name;
    std::string data;
    std::optional<Error> want;  // nothing: imported
    // The name expected in the folder; it stays empty for the refused cases, which don't look at
    // it.
    std::string stored;
  } const cases[] = {
      {"x.png", "just text", ErrInvalidImage, ""},
      {"damaged.jpg", "not a jpeg", std::nullopt, "damaged.jpg"},
      {"CON.txt", "x", ErrInvalidName, ""},
      {"trailing.", "x", ErrInvalidName, ""},
      {"what?.txt", "q", std::nullopt, "what_.txt"},
      {"a:b|c.txt", "q", std::nullopt, "a_b_c.txt"},
      // A leading dot would hide the file from the shelf.
      {".profile", "p", std::nullopt, "_profile"},
      {".x?.txt", "p", std::nullopt, "_x_.txt"},
      // Pages carry names as text: bytes that are no UTF-8 would come back as another name.
      {"caf\xE9.txt", "u", std::nullopt, "caf_.txt"},
      {"\xFF\xFE\xC3.txt", "u", std::nullopt, "___.txt"},
      {"caf\xC3\xA9 \xEF\xBF\xBD.txt", "u", std::nullopt, "caf\xC3\xA9 \xEF\xBF\xBD.txt"},
  };
  // Characters that can't stay are replaced one for one: "a:b|c.txt" becomes "a_b_c.txt", and
  // three bytes that are no UTF-8 become three underscores. A real U+FFFD in the source name is
  // valid UTF-8 and is kept. Reserved names and a trailing dot are refused instead of repaired.
  // Plain text called x.png is refused, while the unreadable damaged.jpg is stored as it is.
  for (const Case& c : cases) {
    auto r = store_->Import(Context::Background(), Outside(c.name, c.data), "Work", nullptr);
    if (c.want) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(Is(r.error(), *c.want)) << r.error().Message();
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
      EXPECT_EQ(r->Name, c.stored);
      // None of the stored cases holds a readable image, damaged.jpg included, so no width is
      // known.
      EXPECT_EQ(r->Width, 0);
      EXPECT_EQ(Read("storage/Work/" + c.stored), c.data);
    }
  }
  // The full listing also shows that the refused cases left nothing in the folder.
  EXPECT_EQ(Names("storage/Work"),
            (std::vector<std::string>{"___.txt", "_profile", "_x_.txt", "a_b_c.txt", "caf_.txt",
                                      "caf\xC3\xA9 \xEF\xBF\xBD.txt", "damaged.jpg", "what_.txt"}));
  // A name Tovik creates is never one the pages can't carry.
  auto made = store_->Save({"x", "caf\xE9.txt", "txt", "Work"});
  // Import repairs a source's name, but Save refuses the same bytes; the message shows the bad
  // byte escaped, so the text itself stays valid.
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "storage: invalid name: \"caf\\xe9.txt\" is not valid UTF-8");
}

TEST_F(OperationsTest, ImportStoresBMPAsPNGUnderItsOwnName) {
  std::vector<int64_t> progress;
  auto r = store_->Import(Context::Background(), Outside("s.bmp", BMP(4, 4)), "",
                          [&](int64_t n) { progress.push_back(n); });
  ASSERT_TRUE(r) << r.error().Message();
  // The stored bytes are a PNG although the name still ends in .bmp, so the extension doesn't tell
  // the format here.
  EXPECT_EQ(*imaging::Detect(Read("storage/Tovik/s.bmp")), "png");
  // A single report with the size of the source BMP, not of the PNG written from it.
  EXPECT_EQ(progress, std::vector<int64_t>{static_cast<int64_t>(BMP(4, 4).size())});
}

// A BMP's header tells its size: one beyond the decoders' cap is refused before the file is read
// whole (the rest of these files is a sparse 64 MiB that is never read).
TEST_F(OperationsTest, ImportRefusesAHugeBMPFromItsHeader) {
  // Patches the width at offset 18 and the height at offset 22 of a valid 1x1 BMP, as
  // little-endian 32-bit values: 60000 is 0xEA60 and is stored as 60 EA 00 00. The pixel data
  // stays that of the small image.
  auto header = [](int64_t width, int64_t height) {
    std::string bmp = BMP(1, 1);
    for (int i = 0; i < 4; ++i) {
      bmp[18 + i] = static_cast<char>((width >> (8 * i)) & 0xff);
      bmp[22 + i] = static_cast<char>((height >> (8 * i)) & 0xff);
    }
    return bmp;
  };
  struct Case {
    int64_t width, height;
  } const cases[] = {
      {imaging::kMaxSide + 1, 1},
      {1, imaging::kMaxSide + 1},
      {1 << 15, 1 << 15},
      {60000, 60000},
  };
  // The first two cases pass the side limit by one pixel, once in each direction. The last has
  // 3,600,000,000 pixels, more than a signed 32-bit product can hold, so the size check must also
  // work beyond that range.
  for (const Case& c : cases) {
    std::string path = Outside("huge.bmp", header(c.width, c.height));
    ASSERT_EQ(::truncate(path.c_str(), 64 << 20), 0);
    int calls = 0;
    auto r = store_->Import(Context::Background(), path, "", [&](int64_t) { ++calls; });
    ASSERT_FALSE(r) << c.width << "x" << c.height;
    EXPECT_TRUE(Is(r.error(), ErrImageTooLarge)) << r.error().Message();
    // No progress at all shows that the refusal comes before any copying is reported.
    EXPECT_EQ(calls, 0);
    fs::remove(path);
  }
  // A .bmp without a BMP header gets a different error from an oversized one, and it too leaves
  // the folder empty.
  auto text = store_->Import(Context::Background(), Outside("text.bmp", "not an image"), "", {});
  ASSERT_FALSE(text);
  EXPECT_TRUE(Is(text.error(), ErrInvalidImage)) << text.error().Message();
  EXPECT_TRUE(Names("storage/Tovik").empty());
}

// A small image padded far beyond what its header says it needs is refused before anything of
// it is read whole (the padding is sparse and never read); a little trailing data is kept.
TEST_F(OperationsTest, ImportReadsABMPOnlyAsFarAsItsImageGoes) {
  const std::string small = BMP(2, 2);
  struct Case {
    int64_t padded_to;  // 0: as it is
    bool stored;
  } const cases[] = {
      {0, true},
      {static_cast<int64_t>(small.size()) + 4096, true},
      {static_cast<int64_t>(small.size()) + kBMPSlack + 2048, false},
      {int64_t{1} << 30, false},
  };
  for (const Case& c : cases) {
    std::string path = Outside("padded.bmp", small);
    if (c.padded_to > 0) {
      // Growing the file appends a sparse run of zeros behind the complete image, so the header
      // and pixels stay valid and just the file size is out of proportion.
      ASSERT_EQ(::truncate(path.c_str(), c.padded_to), 0);
    }
    int calls = 0;
    auto r = store_->Import(Context::Background(), path, "", [&](int64_t) { ++calls; });
    EXPECT_EQ(r.has_value(), c.stored) << c.padded_to;
    if (c.stored) {
      EXPECT_EQ(Names("storage/Tovik"), std::vector<std::string>{"padded.bmp"});
      EXPECT_EQ(r->Width, 2);
      // The name has to be free again: the next stored case would otherwise become "padded
      // (1).bmp", and the refused cases expect an empty folder.
      fs::remove(Abs("storage/Tovik/padded.bmp"));
    } else {
      EXPECT_TRUE(Is(r.error(), ErrInvalidImage)) << r.error().Message();
      // The message gives the size of the whole padded file, and the dimensions from its header.
      EXPECT_EQ(r.error().Message(),
                fmt::format("storage: not a valid image: padded.bmp: {} bytes, more than a 2x2 "
                            "image takes",
                            c.padded_to));
      EXPECT_EQ(calls, 0);
      EXPECT_TRUE(Names("storage/Tovik").empty());
    }
    fs::remove(path);
  }
}

TEST_F(OperationsTest, ImportRefusesWhatIsNotARegularFile) {
  std::string fifo = outside_ + "/pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The image extension must not get a folder past the check for regular files.
  fs::create_directories(outside_ + "/folder.png");
  // A FIFO must be refused at once, not block on its missing writer.
  for (const std::string& source :
       {fifo, std::string("/dev/zero"), outside_ + "/folder.png", outside_ + "/missing.txt"}) {
    // /dev/zero would deliver data without end, so a copy that started on it would not finish.
    auto r = store_->Import(Context::Background(), source, "", nullptr);
    EXPECT_FALSE(r) << source;
  }
  EXPECT_TRUE(Names("storage/Tovik").empty());
}

TEST_F(OperationsTest, CancelledImportLeavesNothingBehind) {
  ASSERT_TRUE(store_->List(Context::Background()));
  std::string big = Outside("big.bin", std::string(20 << 20, 'b'));
  Context ctx = Context::Background().WithCancel();
  int chunks = 0;
  // Cancelling inside the callback stops the import at a known point, right after the first
  // report. If a second chunk were reported, the count below would be 2.
  auto r = store_->Import(ctx, big, "", [&](int64_t) {
    ++chunks;
    ctx.Cancel();
  });
  // When one report covers the whole file, nothing is left to interrupt and the import may
  // succeed, so the test is skipped instead of failed.
  if (r && chunks == 1) GTEST_SKIP() << "the file system cloned the whole file at once";
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCancelled));
  EXPECT_EQ(chunks, 1);
  EXPECT_TRUE(Names("storage/Tovik").empty());
  EXPECT_TRUE(store_->List(Context::Background())->empty());
}

TEST_F(OperationsTest, RenameFindsAFreeNameAndMovesTheThumbnail) {
  Write("storage/Tovik/note.txt", "n");
  Write("storage/Tovik/b.txt", "b");
  // The record is built by hand with values that are easy to recognise: the size and creation time
  // must carry over to the renamed record, while the thumbnail path must be dropped.
  StoredFile note{.Name = "note.txt",
                  .Path = "storage/Tovik/note.txt",
                  .Size = 1,
                  .CreatedAt = 5,
                  .ThumbnailPath = ".thumbnails/x.png"};

  // Renaming to the current name succeeds and doesn't treat the file itself as being in the way,
  // which would give "note (1).txt".
  auto same = store_->Rename(Context::Background(), note, "note.txt");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->File.Path, "storage/Tovik/note.txt");
  EXPECT_EQ(same->File.ThumbnailPath, "");

  auto cased = store_->Rename(Context::Background(), note, "Note.txt");
  ASSERT_TRUE(cased) << cased.error().Message();
  EXPECT_EQ(cased->From, "storage/Tovik/note.txt");
  EXPECT_EQ(cased->File,
            (StoredFile{
                .Name = "Note.txt", .Path = "storage/Tovik/Note.txt", .Size = 1, .CreatedAt = 5}));
  // One call in all, so the unchanged rename before this one asked for no thumbnail move.
  EXPECT_EQ(thumbs_->Calls(),
            std::vector<std::string>{"move " + Abs("storage/Tovik/note.txt") + " " +
                                     Abs("storage/Tovik/Note.txt") + " (exists)"});

  // The record returned by the last rename is passed on, because the old one points at a path that
  // no longer exists.
  auto taken = store_->Rename(Context::Background(), cased->File, "b.txt");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->File.Name, "b (1).txt");
  EXPECT_EQ(Read("storage/Tovik/b.txt"), "b");
  EXPECT_EQ(Read("storage/Tovik/b (1).txt"), "n");

  EXPECT_TRUE(
      Is(store_->Rename(Context::Background(), taken->File, "a/b").error(), ErrInvalidName));
  // The first record still says note.txt, which has been renamed twice since, so the lookup must
  // fail instead of finding the file under its new name.
  auto gone = store_->Rename(Context::Background(), note, "x.txt");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(Is(gone.error(), ErrNotExist));
}

// The two names differ in case alone, so they are separate files just on a case-sensitive file
// system.
TEST_F(OperationsTest, CaseOnlyRenameNeverReplacesAnotherFile) {
  Write("storage/Tovik/photo.png", "lower");
  Write("storage/Tovik/Photo.png", "upper");
  // The record carries no folder, which stands for the default folder, Tovik.
  auto r = store_->Rename(Context::Background(), {.Name = "photo.png"}, "Photo.png");
  ASSERT_TRUE(r) << r.error().Message();
  // The number is added to the wanted name, not to the old one.
  EXPECT_EQ(r->File.Name, "Photo (1).png");
  EXPECT_EQ(Read("storage/Tovik/Photo.png"), "upper");
  EXPECT_EQ(Read("storage/Tovik/Photo (1).png"), "lower");
}

TEST_F(OperationsTest, NamesTovikCreatesNeverBeginWithADot) {
  Write("storage/Tovik/a.txt", "a");
  // The folder exists, so the refusal of its rename below can come from the new name alone.
  fs::create_directories(Abs("storage/Work"));
  const Context& bg = Context::Background();
  const std::string message = "storage: invalid name: \".a.txt\" begins with a dot";
  auto writes = [](int fd) { return WriteAll(fd, "w", "w"); };
  // Save, Create, Rename and RenameFolder must give the same message, so the rule holds for files
  // and folders alike; the listings that follow show that none of them left anything behind.
  EXPECT_EQ(store_->Save({"x", ".a.txt", "txt", ""}).error().Message(), message);
  EXPECT_EQ(store_->Create(bg, "", ".a.txt", writes).error().Message(), message);
  EXPECT_EQ(store_->Rename(bg, {.Name = "a.txt"}, ".a.txt").error().Message(), message);
  EXPECT_EQ(store_->RenameFolder("Work", ".a.txt").error().Message(), message);
  EXPECT_EQ(Names("storage"), (std::vector<std::string>{"Tovik", "Work"}));
  EXPECT_EQ(Names("storage/Tovik"), std::vector<std::string>{"a.txt"});
  // A link's title is only a stem: a hidden one falls back to the default name.
  EXPECT_EQ(store_->SaveLink("https://example.com/", ".hidden", "")->Name, "link.url");
}

TEST_F(OperationsTest, RecordsNameRegularFilesOnly) {
  // The inner folder shows later that the directory was not moved: a rename would have carried it
  // along.
  fs::create_directories(Abs("storage/Tovik/dir.png/inner"));
  ASSERT_EQ(mkfifo(Abs("storage/Tovik/pipe.png").c_str(), 0644), 0);
  Write("storage/Tovik/file.png", "f");
  const Context& bg = Context::Background();
  // Both entries exist under the given names but are not regular files, and this is reported as
  // ErrOutsideRoot, not as a missing file.
  for (const std::string name : {"dir.png", "pipe.png"}) {
    auto renamed = store_->Rename(bg, {.Name = name}, "other.png");
    ASSERT_FALSE(renamed) << name;
    EXPECT_TRUE(Is(renamed.error(), ErrOutsideRoot)) << renamed.error().Message();
  }
  EXPECT_TRUE(fs::is_directory(Abs("storage/Tovik/dir.png/inner")));
  EXPECT_FALSE(fs::exists(Abs("storage/Tovik/other.png")));
  // Paths from pages for drag-out and the clipboard.
  for (const std::string path :
       {"storage", "storage/Tovik", "storage/Tovik/dir.png", "storage/Tovik/pipe.png"}) {
    auto r = store_->ResolveFile(path);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(Is(r.error(), ErrOutsideRoot)) << r.error().Message();
  }
  // A path where nothing exists gets its own error, distinct from a path of the wrong kind.
  EXPECT_TRUE(Is(store_->ResolveFile("storage/Tovik/none.png").error(), ErrNotExist));
  EXPECT_EQ(*store_->ResolveFile("storage/Tovik/file.png"), Abs("storage/Tovik/file.png"));
}

TEST_F(OperationsTest, ABackslashIsPartOfTheName) {
  // The doubled backslash in the literal is one character on disk. This file lies directly in
  // Tovik, the next one in a subfolder a; if backslashes were turned into slashes, both would have
  // the same path.
  Write("storage/Tovik/a\\b.png", "backslash");
  Write("storage/Tovik/a/b.png", "nested");
  auto listed = store_->ListFolder(Context::Background(), "Tovik");
  ASSERT_TRUE(listed);
  std::vector<std::string> paths;
  // The bar marks where the folder ends and the name begins, which a joined path would hide.
  for (const auto& f : *listed) paths.push_back(f.Folder + "|" + f.Name);
  EXPECT_EQ(paths, (std::vector<std::string>{"Tovik/a|b.png", "Tovik|a\\b.png"}));
  auto resolved = store_->ResolveFile("storage/Tovik/a\\b.png");
  ASSERT_TRUE(resolved) << resolved.error().Message();
  // Removing the file with the backslash must leave its nested lookalike untouched.
  ASSERT_TRUE(store_->Remove(*resolved, ""));
  EXPECT_EQ(Read("storage/Tovik/a/b.png"), "nested");
  EXPECT_FALSE(fs::exists(Abs("storage/Tovik/a\\b.png")));
}

TEST_F(OperationsTest, RenameFolderNeverReplacesAFolderThatAppearsMeanwhile) {
  // Another program makes the wanted folder just before the rename.
  class Racer : public ChangeIgnorer {
   public:
    explicit Racer(std::string path) : path_(std::move(path)) {}
    // Works because a candidate is announced before the rename onto it: the folder appears after
    // Work was found free and before it is used. The rename must then fail instead of replacing
    // it, and the search goes on to "Work (1)".
    void IgnoreChanges(const std::string& path) override {
      if (path == path_) fs::create_directory(path_);
    }

   private:
    std::string path_;
  };
  fs::create_directories(Abs("storage/Photos"));
  Write("storage/Photos/p.png", "p");
  // A store of its own, since the listener is given in the options; it shares the fixture's root,
  // so Abs and Read see its results.
  Store store(
      {.Root = [this] { return root_; }, .Changes = std::make_shared<Racer>(Abs("storage/Work"))});
  auto r = store.RenameFolder("Photos", "Work");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "Work (1)");
  EXPECT_TRUE(fs::is_directory(Abs("storage/Work")));
  EXPECT_EQ(Read("storage/Work (1)/p.png"), "p");
}

TEST(RenameRetryingTest, RetriesOnlyWhileTheFileIsBusy) {
  using namespace std::chrono_literals;
  // ErrBusy is wrapped in a longer error, so the helper has to look for it inside and not compare
  // the whole.
  const Error busy = Errorf("rename a b: {}", ErrBusy);
  int calls = 0;
  // Busy for calls 1 to 4, then success on the fifth.
  auto four_busy = [&]() -> Result<void> {
    if (++calls <= 4) return Fail(busy);
    return {};
  };
  // The waits between tries are spent on a clock of the test's, not sat out.
  auto clock = std::make_shared<ManualClock>();
  clock->SpendSleeps();
  const Context spent = Context::Background(clock);
  EXPECT_TRUE(renameRetrying(spent, four_busy));
  EXPECT_EQ(calls, 5);
  // Five tries have four waits between them, each 100 ms longer than the one before, one second in
  // total.
  EXPECT_EQ(clock->SleepsAsked(), (std::vector<Duration>{100ms, 200ms, 300ms, 400ms}));

  // The callables share this counter, so it has to be reset before each part.
  calls = 0;
  auto always_busy = [&]() -> Result<void> {
    ++calls;
    return Fail(busy);
  };
  EXPECT_TRUE(Is(renameRetrying(spent, always_busy).error(), ErrBusy));
  // Five tries are the limit: the last busy error is then returned as the result.
  EXPECT_EQ(calls, 5);

  calls = 0;
  auto exists = [&]() -> Result<void> {
    ++calls;
    return Fail(Errorf("rename: {}", ErrExist));
  };
  EXPECT_TRUE(Is(renameRetrying(spent, exists).error(), ErrExist));
  // An error other than busy ends the loop at the first try, as waiting would not free a name that
  // is taken.
  EXPECT_EQ(calls, 1);

  calls = 0;
  // The context is cancelled during the first try, so the cancellation must win over the busy
  // error and no second try may follow.
  Context ctx = Context::Background().WithCancel();
  auto cancel_on_busy = [&]() -> Result<void> {
    ++calls;
    ctx.Cancel();
    return Fail(busy);
  };
  EXPECT_TRUE(Is(renameRetrying(ctx, cancel_on_busy).error(), ErrCancelled));
  EXPECT_EQ(calls, 1);
}

TEST_F(OperationsTest, CopyToReplacesOutsideAndLeavesStorageAlone) {
  Write("storage/Tovik/a.txt", "stored");
  const timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 0}};
  utimensat(AT_FDCWD, Abs("storage/Tovik/a.txt").c_str(), times, 0);
  // A file of the same name already lies at the destination. Unlike an import, which picks a free
  // name, the copy replaces it.
  Outside("a.txt", "older copy");
  int64_t copied = 0;
  auto r = store_->CopyTo(Context::Background(), Abs("storage/Tovik/a.txt"), outside_,
                          [&](int64_t n) { copied += n; });
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, outside_ + "/a.txt");
  EXPECT_EQ(*ReadFile(*r), "stored");
  EXPECT_EQ(ModTime(*r), 1'500'000'000);
  EXPECT_EQ(copied, 6);
  EXPECT_EQ(fs::directory_iterator(outside_)->path().filename(), "a.txt");
  EXPECT_EQ(Read("storage/Tovik/a.txt"), "stored");
  // Nothing inside the storage changes, so there is no change to announce.
  EXPECT_TRUE(ignorer_->Calls().empty());

  // The destination is the file's own folder, written with a trailing slash. It has to be
  // recognised as the same file, or the copy would replace its own source.
  auto same = store_->CopyTo(Context::Background(), Abs("storage/Tovik/a.txt"),
                             Abs("storage/Tovik/"), nullptr);
  ASSERT_FALSE(same);
  EXPECT_TRUE(Is(same.error(), ErrSameFile));
}

TEST_F(OperationsTest, MoveToRenamesOrCopiesAcrossFileSystems) {
  Write("storage/Tovik/clip.mp4", "video");
  int64_t moved = 0;
  auto r = store_->MoveTo(Context::Background(), Abs("storage/Tovik/clip.mp4"), outside_,
                          ".thumbnails/c.png", [&](int64_t n) { moved += n; });
  // MoveTo returns a struct with an optional error instead of a Result, so success means that Err
  // is empty.
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Path, outside_ + "/clip.mp4");
  EXPECT_EQ(*ReadFile(r.Path), "video");
  EXPECT_EQ(moved, 5);
  EXPECT_FALSE(fs::exists(Abs("storage/Tovik/clip.mp4")));
  // The thumbnail is forgotten twice, by the file's old absolute path and by the relative path
  // passed in.
  EXPECT_EQ(thumbs_->Calls(),
            (std::vector<std::string>{"forget " + Abs("storage/Tovik/clip.mp4") + " (exists)",
                                      "forget-relative .thumbnails/c.png"}));
  // Just the source is announced, because the destination lies outside the storage.
  EXPECT_EQ(ignorer_->Paths(), std::vector<std::string>{Abs("storage/Tovik/clip.mp4")});

  EXPECT_TRUE(Is(
      *store_->MoveTo(Context::Background(), Abs("storage/Tovik/gone"), outside_, "", nullptr).Err,
      ErrNotExist));

  // /dev/shm lies on another file system than the storage: the move copies.
  auto far = test::OnOtherFileSystem("move", root_);
  if (!far) GTEST_SKIP() << "no second file system to move to";
  const std::string& other = far->path();
  Write("storage/Tovik/far.bin", std::string(300'000, 'f'));
  // The callback adds to this total, which still holds the 5 bytes of the first move.
  moved = 0;
  r = store_->MoveTo(Context::Background(), Abs("storage/Tovik/far.bin"), other, "",
                     [&](int64_t n) { moved += n; });
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(moved, 300'000);
  EXPECT_EQ(ReadFile(other + "/far.bin")->size(), 300'000u);
  // A move made by copying must also remove the source once the copy is there.
  EXPECT_FALSE(fs::exists(Abs("storage/Tovik/far.bin")));
}

TEST_F(OperationsTest, RenameFolderUsesTheFirstFreeName) {
  fs::create_directories(Abs("storage/Photos"));
  Write("storage/Photos/p.png", "p");
  fs::create_directories(Abs("storage/Work"));
  // This is a file, not a folder, yet it takes the name all the same, so the first free name for
  // Work is "Work (2)".
  Write("storage/Work (1)", "a file in the way");

  auto lower = store_->RenameFolder("Photos", "photos");
  ASSERT_TRUE(lower) << lower.error().Message();
  EXPECT_EQ(*lower, "photos");
  EXPECT_EQ(Read("storage/photos/p.png"), "p");
  // Both ends of the rename are announced, the old folder first.
  EXPECT_EQ(ignorer_->Paths(),
            (std::vector<std::string>{Abs("storage/Photos"), Abs("storage/photos")}));

  auto taken = store_->RenameFolder("photos", "Work");
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, "Work (2)");

  struct Case {
    std::string from, to;
    Error want;
  } const cases[] = {
      {"Work (2)", "Work (2)", ErrInvalidName}, {"Nope", "Other", ErrFolderNotFound},
      {"Work (1)", "Other", ErrFolderNotFound}, {"Work", "a/b", ErrInvalidName},
      {"..", "Other", ErrOutsideRoot},          {"Work", "con", ErrInvalidName},
  };
  // "Work (1)" exists but is a file, so as a source it counts as a folder that isn't found. The
  // reserved name is refused in lower case too, and ".." is refused as a source for leaving the
  // storage.
  for (const Case& c : cases) {
    auto r = store_->RenameFolder(c.from, c.to);
    ASSERT_FALSE(r) << c.from << " -> " << c.to;
    EXPECT_TRUE(Is(r.error(), c.want)) << r.error().Message();
  }
  // An unchanged name is an error for folders, whereas renaming a file to its own name succeeds.
  EXPECT_EQ(store_->RenameFolder("Work (2)", "Work (2)").error().Message(),
            "storage: invalid name: \"Work (2)\" is unchanged");
}

}  // namespace
}  // namespace tovik::storage
