#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <thread>

#include "base/log.hpp"
#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

using domain::StoredFile;
using testing::PNG;
using testing::StoreTest;
namespace fs = std::filesystem;

std::vector<std::string> Paths(const std::vector<StoredFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.Path);
  return out;
}

TEST_F(StoreTest, ListWalksInByteOrderAndSkipsWhatIsNotAShelfFile) {
  Write("storage/b.png", PNG(2, 3));
  Write("storage/A.png", PNG(4, 5));
  Write("storage/Tovik/z.txt", "z");
  Write("storage/Tovik/sub/y.txt", "y");
  Write("storage/Tovik/storage/hidden-by-name.txt", "x");
  Write("storage/Tovik/.tovik-import-0123/x", "x");
  Write("storage/Tovik/.dot.txt", "x");
  Write("storage/Work/link.URL", "[InternetShortcut]\r\nURL=https://example.com/a\r\n");
  Write(".thumbnails/t.png", "x");
  Write("settings.json", "{}");
  ASSERT_EQ(symlink(Abs("settings.json").c_str(), Abs("storage/Tovik/link.json").c_str()), 0);
  ASSERT_EQ(mkfifo(Abs("storage/Tovik/fifo").c_str(), 0600), 0);

  auto files = store_->List(Context::Background());
  ASSERT_TRUE(files) << files.error().Message();
  EXPECT_EQ(Paths(*files), (std::vector<std::string>{"storage/A.png", "storage/Tovik/sub/y.txt",
                                                     "storage/Tovik/z.txt", "storage/Work/link.URL",
                                                     "storage/b.png"}));
  const StoredFile& a = (*files)[0];
  EXPECT_EQ(a.Name, "A.png");
  EXPECT_EQ(a.Folder, ".");
  EXPECT_EQ(a.Width, 4);
  EXPECT_EQ(a.Height, 5);
  EXPECT_EQ(a.Size, static_cast<int64_t>(PNG(4, 5).size()));
  EXPECT_GT(a.CreatedAt, 0);
  EXPECT_EQ((*files)[1].Folder, "Tovik/sub");
  EXPECT_EQ((*files)[2].Folder, "Tovik");
  EXPECT_EQ((*files)[3].URL, "https://example.com/a");
  EXPECT_EQ((*files)[3].Width, 0);
  EXPECT_EQ(ignorer_->Calls().size(), 0u);
}

TEST_F(StoreTest, ListMakesTheDefaultFolderOnlyWhenNoFolderExists) {
  struct Case {
    std::vector<std::string> dirs;
    bool default_made;
  } const cases[] = {
      {{}, true},
      {{"storage"}, true},
      {{".x"}, false},
      {{"Work"}, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(Abs("storage"));
    for (const auto& d : c.dirs) fs::create_directories(Abs("storage/" + d));
    ASSERT_TRUE(store_->List(Context::Background()));
    EXPECT_EQ(fs::is_directory(Abs("storage/Tovik")), c.default_made)
        << fmt::format("{}", fmt::join(c.dirs, ","));
  }
}

TEST_F(StoreTest, ListReadsSizesBehindExifBlocks) {
  // A JPEG whose frame header lies behind 5,000 bytes of Exif data, past the first 4,096 bytes.
  std::string jpeg = "\xff\xd8\xff\xe1";
  jpeg += static_cast<char>(5002 >> 8);
  jpeg += static_cast<char>(5002 & 0xff);
  jpeg += std::string("Exif\0\0", 6) + std::string(4994, '\0');
  jpeg += std::string(
      "\xff\xc0\x00\x11\x08\x00\x20\x00\x30\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
  jpeg += "\xff\xd9";
  ASSERT_EQ(*imaging::Size(jpeg), (imaging::Dimensions{48, 32}));
  Write("storage/Tovik/late.jpg", jpeg);
  Write("storage/Tovik/bad.png", "not a png");
  Write("storage/Tovik/shape.SVG", "<svg width='10' height='20'/>");
  auto files = store_->List(Context::Background());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].Name, "bad.png");
  EXPECT_EQ((*files)[0].Width, 0);
  EXPECT_EQ((*files)[1].Name, "late.jpg");
  EXPECT_EQ((*files)[1].Width, 48);
  EXPECT_EQ((*files)[1].Height, 32);
  EXPECT_EQ((*files)[2].Width, 10);
  EXPECT_EQ((*files)[2].Height, 20);
}

TEST_F(StoreTest, MetadataIsCachedWhileTimeAndSizeStay) {
  Write("storage/Tovik/a.png", PNG(2, 2));
  auto first = store_->List(Context::Background());
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0].Width, 2);

  // Same size and time but other content: the cache answers.
  struct stat st {};
  ASSERT_EQ(stat(Abs("storage/Tovik/a.png").c_str(), &st), 0);
  std::string other = PNG(2, 2);
  other[16 + 3] = 7;  // width 7 in the IHDR chunk
  Write("storage/Tovik/a.png", other);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, Abs("storage/Tovik/a.png").c_str(), times, 0), 0);
  EXPECT_EQ((*store_->List(Context::Background()))[0].Width, 2);

  // A new modification time makes it read again.
  const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Abs("storage/Tovik/a.png").c_str(), later, 0), 0);
  EXPECT_EQ((*store_->List(Context::Background()))[0].Width, 7);
}

TEST_F(StoreTest, ListLogsUnreadableFoldersAndStopsWhenCancelled) {
  auto sink = std::make_shared<MemoryLogSink>();
  MakeStore({.Log = Logger({sink})});
  Write("storage/Tovik/a.txt", "a");
  ASSERT_EQ(mkdir(Abs("storage/Tovik/locked").c_str(), 0000), 0);
  auto files = store_->List(Context::Background());
  chmod(Abs("storage/Tovik/locked").c_str(), 0700);
  ASSERT_TRUE(files);
  EXPECT_EQ(Paths(*files), std::vector<std::string>{"storage/Tovik/a.txt"});
  if (geteuid() != 0) {
    ASSERT_EQ(sink->Lines().size(), 1u);
    EXPECT_NE(sink->Lines()[0].find("skipping unreadable storage folder"), std::string::npos);
  }

  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto cancelled = store_->List(ctx);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(Is(cancelled.error(), ErrCancelled));
}

TEST_F(StoreTest, ListFolderWalksOneFolder) {
  Write("storage/Tovik/a.txt", "a");
  Write("storage/Work/b.txt", "b");
  Write("storage/c.txt", "c");
  auto work = store_->ListFolder(Context::Background(), "Work");
  ASSERT_TRUE(work);
  EXPECT_EQ(Paths(*work), std::vector<std::string>{"storage/Work/b.txt"});
  EXPECT_EQ((*work)[0].Folder, "Work");
  auto missing = store_->ListFolder(Context::Background(), "Nope");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  auto all = store_->ListFolder(Context::Background(), "");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);
  for (const char* refused : {".", "..", "../Tovik", "/etc"}) {
    auto r = store_->ListFolder(Context::Background(), refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_TRUE(Is(r.error(), ErrOutsideRoot));
  }
}

TEST_F(StoreTest, StatReadsARecordAfresh) {
  Write("storage/Work/a.png", PNG(3, 1));
  StoredFile page{.Name = "a.png", .Width = 99, .Folder = "Work", .ThumbnailPath = "x"};
  auto got = store_->Stat(page);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Path, "storage/Work/a.png");
  EXPECT_EQ(got->Width, 3);
  EXPECT_EQ(got->ThumbnailPath, "");
  EXPECT_GT(got->CreatedAt, 0);
  Write("storage/top.txt", "t");
  auto top = store_->Stat({.Name = "top.txt", .Folder = "."});
  ASSERT_TRUE(top);
  EXPECT_EQ(top->Folder, ".");
  auto gone = store_->Stat({.Name = "gone.png", .Folder = "Work"});
  ASSERT_FALSE(gone);
  EXPECT_TRUE(Is(gone.error(), ErrNotExist));
}

// Records are regular files: a FIFO named like an image must not hold Stat (nothing writes to
// it), and a folder is no record either.
TEST_F(StoreTest, StatRefusesWhatIsNotARegularFile) {
  fs::create_directories(Abs("storage/Work/folder.png"));
  ASSERT_EQ(mkfifo(Abs("storage/Work/x.png").c_str(), 0600), 0);
  for (const char* name : {"x.png", "folder.png"}) {
    auto got = store_->Stat({.Name = name, .Folder = "Work"});
    ASSERT_FALSE(got) << name;
    EXPECT_TRUE(Is(got.error(), ErrNotExist)) << got.error().Message();
    EXPECT_NE(got.error().Message().find("not a regular file"), std::string::npos);
  }
}

// Folders are walked side by side; the records still come in walk order: names in byte order,
// each folder's files where the folder sorts among its siblings.
TEST_F(StoreTest, ListOfManyFoldersKeepsWalkOrder) {
  std::vector<std::string> want;
  for (int f = 0; f < 40; ++f) {
    std::string folder = fmt::format("F{:02}", f);
    for (int i = 0; i < 5; ++i) Write(fmt::format("storage/{}/f{}.txt", folder, i), "x");
    Write(fmt::format("storage/{}/m/deep/z.txt", folder), "z");
    Write(fmt::format("storage/{}/n.txt", folder), "n");
  }
  Write("storage/Z.txt", "top");
  // The expected order, from a plain serial walk.
  auto walk = [&](const fs::path& dir, auto& self) -> void {
    std::vector<fs::directory_entry> entries(fs::directory_iterator(dir), {});
    std::ranges::sort(entries, {}, [](const auto& e) { return e.path().filename().string(); });
    for (const auto& e : entries) {
      if (e.is_directory()) {
        self(e.path(), self);
      } else {
        want.push_back(fs::relative(e.path(), Abs("")).string());
      }
    }
  };
  walk(Abs("storage"), walk);
  for (int round = 0; round < 3; ++round) {  // cold, then from the cache
    auto files = store_->List(Context::Background());
    ASSERT_TRUE(files) << files.error().Message();
    EXPECT_EQ(Paths(*files), want) << "round " << round;
  }
  auto one = store_->ListFolder(Context::Background(), "F07");
  ASSERT_TRUE(one);
  EXPECT_EQ(Paths(*one), (std::vector<std::string>{"storage/F07/f0.txt", "storage/F07/f1.txt",
                                                   "storage/F07/f2.txt", "storage/F07/f3.txt",
                                                   "storage/F07/f4.txt", "storage/F07/m/deep/z.txt",
                                                   "storage/F07/n.txt"}));
}

// Names come in byte order however much of them a folder's names share: a camera's common
// beginning, names that begin others, names alike for eight bytes past the common part, letter
// case and bytes past ASCII.
TEST_F(StoreTest, ListSortsNamesInByteOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> folders = {
      {"Camera",
       {"IMG_20241218_000010.jpg", "IMG_20241218_000002.jpg", "IMG_20241218_000002.jpg.txt",
        "IMG_20241218_00000.jpg", "IMG_20241218", "IMG_20241218_000002.jpeg", "IMG_20241218_1.jpg",
        "IMG_20241218_000002.JPG"}},
      {"Mixed",
       {"b.txt", "a", "ab", "abcdefgh", "abcdefgh1", "abcdefgg9", "B.txt", "\xc3\xa9t\xc3\xa9.txt",
        "\xc3\xa9", "z\xc3\xa9.txt", "zz.txt"}},
  };
  std::vector<std::string> want;
  for (const auto& [folder, names] : folders) {
    std::vector<std::string> sorted = names;
    std::ranges::sort(sorted);
    for (const auto& name : names) Write("storage/" + folder + "/" + name, "x");
    for (const auto& name : sorted) want.push_back("storage/" + folder + "/" + name);
  }
  for (int round = 0; round < 2; ++round) {  // cold, then from the cache
    auto files = store_->List(Context::Background());
    ASSERT_TRUE(files) << files.error().Message();
    EXPECT_EQ(Paths(*files), want) << "round " << round;
  }
}

// The cache is kept per folder: a file changed in one folder is read again, the others not.
TEST_F(StoreTest, CacheFollowsChangesInOneFolder) {
  Write("storage/A/a.png", PNG(2, 2));
  Write("storage/B/b.png", PNG(3, 3));
  ASSERT_TRUE(store_->List(Context::Background()));
  Write("storage/A/a.png", PNG(5, 4));
  Write("storage/A/new.png", PNG(6, 6));
  fs::remove(Abs("storage/B/b.png"));
  Write("storage/B/b.png", PNG(3, 3));
  auto files = store_->List(Context::Background());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].Width, 5);
  EXPECT_EQ((*files)[1].Width, 6);
  EXPECT_EQ((*files)[2].Width, 3);
  // Stat renews one file's entry without dropping its neighbours'.
  Write("storage/A/a.png", PNG(7, 1));
  EXPECT_EQ(store_->Stat({.Name = "a.png", .Folder = "A"})->Width, 7);
  EXPECT_EQ((*store_->ListFolder(Context::Background(), "A"))[0].Width, 7);
}

// Each file keeps its own cached metadata while names come and go around it. The files share
// size and time and differ only in the width their header gives, so metadata taken from a
// neighbour would pass the cache's check and show.
TEST_F(StoreTest, CachedMetadataStaysWithItsFileAsNamesComeAndGo) {
  const timespec when{1'700'000'000, 0};
  auto put = [&](const std::string& name, int width) {
    std::string png = PNG(2, 2);
    png[16 + 3] = static_cast<char>(width);
    Write("storage/Tovik/" + name, png);
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, Abs("storage/Tovik/" + name).c_str(), times, 0), 0);
  };
  auto widths = [&] {
    std::vector<std::pair<std::string, int64_t>> out;
    auto files = store_->List(Context::Background());
    EXPECT_TRUE(files) << files.error().Message();
    for (const auto& f : files.value_or(std::vector<StoredFile>{}))
      out.emplace_back(f.Name, f.Width);
    return out;
  };
  using Want = std::vector<std::pair<std::string, int64_t>>;
  put("b.png", 2);
  put("d.png", 4);
  put("f.png", 6);
  ASSERT_EQ(widths(), (Want{{"b.png", 2}, {"d.png", 4}, {"f.png", 6}}));

  struct Step {
    std::vector<std::pair<std::string, int>> add;
    std::vector<std::string> remove;
    Want want;
  } steps[] = {
      // New names before, between and after the cached ones.
      {{{"a.png", 1}, {"c.png", 3}, {"e.png", 5}, {"g.png", 7}},
       {},
       {{"a.png", 1},
        {"b.png", 2},
        {"c.png", 3},
        {"d.png", 4},
        {"e.png", 5},
        {"f.png", 6},
        {"g.png", 7}}},
      // Gone from the start, the middle and the end.
      {{}, {"a.png", "d.png", "g.png"}, {{"b.png", 2}, {"c.png", 3}, {"e.png", 5}, {"f.png", 6}}},
      // A name that sorts among the others while another leaves.
      {{{"cc.png", 9}}, {"c.png"}, {{"b.png", 2}, {"cc.png", 9}, {"e.png", 5}, {"f.png", 6}}},
  };
  for (const Step& step : steps) {
    for (const auto& [name, width] : step.add) put(name, width);
    for (const auto& name : step.remove) fs::remove(Abs("storage/Tovik/" + name));
    EXPECT_EQ(widths(), step.want);
  }

  // What is cached answers by name: rewriting b.png under the same size and time keeps its
  // width, and Stat of a new file puts it among the others without disturbing them.
  put("b.png", 8);
  put("bb.png", 10);
  ASSERT_TRUE(store_->Stat({.Name = "bb.png", .Folder = "Tovik"}));
  EXPECT_EQ(widths(),
            (Want{{"b.png", 2}, {"bb.png", 10}, {"cc.png", 9}, {"e.png", 5}, {"f.png", 6}}));
}

TEST_F(StoreTest, FoldersListsShelfFoldersOnly) {
  EXPECT_TRUE(store_->Folders()->empty());
  fs::create_directories(Abs("storage/Work"));
  fs::create_directories(Abs("storage/Archive"));
  fs::create_directories(Abs("storage/.hidden"));
  fs::create_directories(Abs("storage/storage"));
  Write("storage/file.txt", "x");
  EXPECT_EQ(*store_->Folders(), (std::vector<std::string>{"Archive", "Work"}));
}

}  // namespace
}  // namespace tovik::storage
