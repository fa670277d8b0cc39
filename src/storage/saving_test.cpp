/*
 * Runs the store's saving, linking, creating, replacing and clearing operations on real files,
 * checking both the returned records and what is left on disk. The fixture's store_ does the work,
 * while Write, Read, Names and Abs prepare and inspect the tree around it. Two recorders, ignorer_
 * and thumbs_, log the calls the store makes and whether the file existed at that moment, which is
 * how the tests pin the order of side effects. Steps inside one test share a tree, so expected
 * names such as "photo (1).png" depend on the saves before them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

using domain::StoredFile;
using testing::BMP;
using testing::PNG;
using testing::StoreTest;
namespace fs = std::filesystem;

TEST_F(StoreTest, SaveChecksAndNormalisesImages) {
  // The upper-case extension checks that the type is matched without regard to case. No folder is
  // given, so the file lands in the default one, Tovik.
  auto png = store_->Save({.Data = PNG(5, 4), .Filename = "photo.png", .Extension = "PNG"});
  ASSERT_TRUE(png) << png.error().Message();
  EXPECT_EQ(*png, (StoredFile{.Name = "photo.png",
                              .Path = "storage/Tovik/photo.png",
                              .Size = static_cast<int64_t>(PNG(5, 4).size()),
                              .Width = 5,
                              .Height = 4,
                              .Folder = "Tovik"}));
  // The same name again: the number goes between the stem and the extension, and the first file is
  // kept.
  auto again = store_->Save({.Data = PNG(5, 4), .Filename = "photo.png", .Extension = "png"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Name, "photo (1).png");

  auto bmp = store_->Save(
      {.Data = BMP(3, 2), .Filename = "shot.bmp", .Extension = "bmp", .Folder = "Work"});
  ASSERT_TRUE(bmp) << bmp.error().Message();
  // The name still ends in .bmp although the content is now PNG, so Size has to match the stored
  // bytes rather than the data passed in.
  std::string stored = Read("storage/Work/shot.bmp");
  EXPECT_EQ(*imaging::Detect(stored), "png");
  EXPECT_EQ(bmp->Size, static_cast<int64_t>(stored.size()));
  EXPECT_EQ(bmp->Width, 3);
  EXPECT_EQ(bmp->Folder, "Work");

  // Text under a jpg name is accepted as it is, with the width left at 0; only png and bmp content
  // is refused when it cannot be read.
  auto jpg = store_->Save({.Data = "not really", .Filename = "x.jpg", .Extension = "jpg"});
  ASSERT_TRUE(jpg);
  EXPECT_EQ(Read("storage/Tovik/x.jpg"), "not really");
  EXPECT_EQ(jpg->Width, 0);

  for (const char* ext : {"png", "bmp"}) {
    auto bad =
        store_->Save({.Data = "text", .Filename = std::string("bad.") + ext, .Extension = ext});
    ASSERT_FALSE(bad) << ext;
    EXPECT_TRUE(Is(bad.error(), ErrInvalidImage));
  }
  // Neither bad.png nor bad.bmp is listed, so the refusals wrote nothing to the folder.
  EXPECT_EQ(Names("storage/Tovik"),
            (std::vector<std::string>{"photo (1).png", "photo.png", "x.jpg"}));
}

TEST_F(StoreTest, SaveRefusesNothingAndBadNamesBeforeWriting) {
  // The first three cases each leave out one required field: data, file name, then extension. The
  // others have all three but use a reserved device name, a separator inside the name, and a
  // folder that climbs out of the storage.
  struct Case {
    SaveParams params;
    Error want;
  } const cases[] = {
      {{.Filename = "a.txt", .Extension = "txt"}, ErrNothingToStore},
      {{.Data = "x", .Extension = "txt"}, ErrNothingToStore},
      {{.Data = "x", .Filename = "a.txt"}, ErrNothingToStore},
      {{.Data = "x", .Filename = "con.txt", .Extension = "txt"}, ErrInvalidName},
      {{.Data = "x", .Filename = "a/b.txt", .Extension = "txt"}, ErrInvalidName},
      {{.Data = "x", .Filename = "a.txt", .Extension = "txt", .Folder = "../x"}, ErrOutsideRoot},
  };
  for (const Case& c : cases) {
    auto r = store_->Save(c.params);
    ASSERT_FALSE(r) << c.params.Filename;
    EXPECT_TRUE(Is(r.error(), c.want)) << r.error().Message();
  }
  // Not even the storage folder exists, which proves that each check ran before any folder was
  // made.
  EXPECT_FALSE(fs::exists(Abs("storage")));
}

// Each way of adding a file must announce the file and both new folder levels while none of them
// exists yet.
TEST_F(StoreTest, NewFilesAndNewFoldersAreRegisteredBeforeTheyAppear) {
  Write("source.txt", "from elsewhere");
  const Context& bg = Context::Background();
  struct Case {
    std::string what;
    std::function<Result<StoredFile>(const std::string& folder)> run;
  } const cases[] = {
      {"Save",
       [&](const std::string& f) {
         return store_->Save({"x", "a.txt", "txt", f});
       }},
      {"SaveLink",
       [&](const std::string& f) { return store_->SaveLink("https://example.com/", "a", f); }},
      {"Import",
       [&](const std::string& f) { return store_->Import(bg, Abs("source.txt"), f, nullptr); }},
      {"Create",
       [&](const std::string& f) {
         return store_->Create(bg, f, "a.zip", [](int fd) { return WriteAll(fd, "z", "a.zip"); });
       }},
  };
  for (const Case& c : cases) {
    // The recorder keeps its log across cases, so only calls from this index on belong to the
    // current one.
    size_t seen = ignorer_->Calls().size();
    // A fresh two-level folder for each case, such as "New Save/Sub", so that both levels have to
    // be created and announced.
    std::string folder = "New " + c.what + "/Sub";
    auto file = c.run(folder);
    ASSERT_TRUE(file) << c.what << ": " << file.error().Message();
    auto calls = ignorer_->Calls();
    std::vector<std::string> paths;
    for (size_t i = seen; i < calls.size(); ++i) {
      EXPECT_FALSE(calls[i].existed) << c.what << ": " << calls[i].path;
      paths.push_back(calls[i].path);
    }
    // Looked up one by one instead of comparing the whole list, so an operation may announce
    // further paths, provided none existed at the time.
    for (const std::string& want :
         {Abs("storage/New " + c.what), Abs("storage/" + folder), Abs(file->Path)}) {
      EXPECT_NE(std::ranges::find(paths, want), paths.end()) << c.what << ": " << want;
    }
  }
}

TEST_F(StoreTest, ASecondSaveOfALongNameCutsTheStemToFit) {
  // 255 bytes each; the second has a two-byte character where the cut falls.
  const std::string with_ext = std::string(251, 'a') + ".txt";
  // 250 + 2 + 3 = 255 bytes, and with no dot the whole name is stem. The suffix " (1)" takes 4
  // bytes, leaving 251, which would split the two-byte character. It is dropped whole, so the
  // second name has 254 bytes.
  const std::string wide = std::string(250, 'x') + "\u00e9" + "yyy";
  struct Case {
    std::string name, second;
  } const cases[] = {
      {with_ext, std::string(247, 'a') + " (1).txt"},
      {wide, std::string(250, 'x') + " (1)"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.name.size(), 255u);
    auto first = store_->Save({"1", c.name, "txt", "Long"});
    auto second = store_->Save({"2", c.name, "txt", "Long"});
    ASSERT_TRUE(first) << first.error().Message();
    ASSERT_TRUE(second) << second.error().Message();
    EXPECT_EQ(first->Name, c.name);
    EXPECT_EQ(second->Name, c.second);
    EXPECT_EQ(Read("storage/Long/" + c.second), "2");
  }
}

TEST_F(StoreTest, ConcurrentSavesOfOneNameGetDistinctNames) {
  constexpr int kWriters = 16;
  std::vector<std::thread> writers;
  // Sized up front so that each thread writes its own slot and the vector never reallocates. The
  // initial failure makes a slot that was not filled show up below.
  std::vector<Result<StoredFile>> results(kWriters, Fail(Error("not run")));
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value, since the loop changes it while threads are running.
    writers.emplace_back([&, i] {
      results[i] = store_->Save(
          {.Data = "from " + std::to_string(i), .Filename = "same.txt", .Extension = "txt"});
    });
  }
  for (auto& w : writers) w.join();
  std::set<std::string> names;
  for (int i = 0; i < kWriters; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().Message();
    names.insert(results[i]->Name);
    // Matching each file with its own writer shows that no two saves ended up in the same file.
    EXPECT_EQ(Read(results[i]->Path), "from " + std::to_string(i));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kWriters));
  EXPECT_TRUE(names.contains("same.txt"));
  // Sixteen saves with no number skipped use the plain name and (1) to (15), so this is the last
  // one expected.
  EXPECT_TRUE(names.contains("same (15).txt"));
}

TEST_F(StoreTest, SaveLinkWritesAnInternetShortcut) {
  // The title loses its outer spaces and the colon, giving "Example Page" as the stem.
  auto link = store_->SaveLink("https://example.com/a?b=c", "  Example: Page  ", "");
  ASSERT_TRUE(link) << link.error().Message();
  const std::string content = "[InternetShortcut]\r\nURL=https://example.com/a?b=c\r\n";
  EXPECT_EQ(Read("storage/Tovik/Example Page.url"), content);
  EXPECT_EQ(*link, (StoredFile{.Name = "Example Page.url",
                               .Path = "storage/Tovik/Example Page.url",
                               .Size = static_cast<int64_t>(content.size()),
                               .URL = "https://example.com/a?b=c"}));
  // None of these titles leaves a usable stem: one is a reserved device name, one is empty, and
  // one has only characters that are dropped. All three become "link" and are numbered in turn.
  for (const char* title : {"con", "", "???"}) {
    auto plain = store_->SaveLink("http://example.com", title, "Work");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Folder, "Work");
  }
  EXPECT_EQ(Names("storage/Work"),
            (std::vector<std::string>{"link (1).url", "link (2).url", "link.url"}));
  // The stem is cut from 150 to 100 characters before ".url" is added.
  auto long_title = store_->SaveLink("http://example.com", std::string(150, 'x'), "Work");
  EXPECT_EQ(long_title->Name, std::string(100, 'x') + ".url");
}

TEST_F(StoreTest, SaveLinkRefusesAddressesThatAreNotWebLinks) {
  // Messages are compared in full because they tell the cases apart: "example.com" has no colon
  // and so an empty scheme, while ":nothing" has a colon with nothing before it. A refused scheme
  // is quoted as typed, capitals included.
  struct Case {
    std::string address;
    std::string message;
  } const cases[] = {
      {"https://example.com/a\tb", "storage: invalid link URL: control character"},
      {"https://example.com/\x7f", "storage: invalid link URL: control character"},
      {"ftp://example.com/file", "storage: invalid link URL: scheme \"ftp\""},
      {"JavaScript:alert(1)", "storage: invalid link URL: scheme \"JavaScript\""},
      {"example.com", "storage: invalid link URL: scheme \"\""},
      {":nothing", "storage: invalid link URL: missing protocol scheme"},
  };
  for (const Case& c : cases) {
    auto r = store_->SaveLink(c.address, "t", "");
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  // The scheme is accepted in all of these, in either case, but no host follows: the slashes are
  // missing, or a path, a user name or nothing stands in its place.
  for (const char* hostless :
       {"https://", "https:///path", "HTTP://", "https:example.com", "http://user@/"}) {
    auto r = store_->SaveLink(hostless, "t", "");
    ASSERT_FALSE(r) << hostless;
    EXPECT_TRUE(Is(r.error(), ErrInvalidLink));
  }
  // Same title as the refused links. Had one of them been written, this file would be called "t
  // (1).url".
  ASSERT_TRUE(store_->SaveLink("HTTPS://Example.com", "t", ""));
  EXPECT_EQ(Names("storage/Tovik"), std::vector<std::string>{"t.url"});
}

TEST_F(StoreTest, RemoveForgetsThumbnailsWhileTheFileStillExists) {
  Write("storage/Tovik/clip.mp4", "x");
  ASSERT_TRUE(store_->Remove(Abs("storage/Tovik/clip.mp4"), ".thumbnails/k.png"));
  EXPECT_FALSE(fs::exists(Abs("storage/Tovik/clip.mp4")));
  // The suffix "(exists)" is the recorder's note that the file was still on disk when its
  // thumbnails were forgotten.
  EXPECT_EQ(thumbs_->Calls(),
            (std::vector<std::string>{"forget " + Abs("storage/Tovik/clip.mp4") + " (exists)",
                                      "forget-relative .thumbnails/k.png"}));
  // Checked before the second Remove, which calls ignore again before it finds that the file is
  // gone.
  EXPECT_EQ(ignorer_->Paths(), std::vector<std::string>{Abs("storage/Tovik/clip.mp4")});
  auto gone = store_->Remove(Abs("storage/Tovik/clip.mp4"), "");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(Is(gone.error(), ErrNotExist));
  EXPECT_TRUE(gone.error().Message().starts_with("deleting stored file: "));
}

TEST_F(StoreTest, ClearFolderEmptiesAndRemovesTheFolder) {
  Write("storage/Work/a.txt", "a");
  Write("storage/Work/sub/b.txt", "b");
  // This file and the one in the nested "storage" folder are missing from the announced paths
  // below, yet they must vanish along with Work.
  Write("storage/Work/.tovik-import-00/c", "c");
  Write("storage/Work/storage/d", "d");
  Write("storage/Other/keep.txt", "k");
  ASSERT_TRUE(store_->ClearFolder(Context::Background(), "Work"));
  EXPECT_FALSE(fs::exists(Abs("storage/Work")));
  EXPECT_EQ(Read("storage/Other/keep.txt"), "k");
  EXPECT_EQ(ignorer_->Paths(),
            (std::vector<std::string>{Abs("storage/Work/a.txt"), Abs("storage/Work/sub/b.txt"),
                                      Abs("storage/Work")}));

  Write("storage/Tovik/t.txt", "t");
  // The default folder is the exception: it is emptied but has to exist afterwards.
  ASSERT_TRUE(store_->ClearFolder(Context::Background(), "Tovik"));
  EXPECT_TRUE(fs::is_directory(Abs("storage/Tovik")));
  EXPECT_TRUE(Names("storage/Tovik").empty());

  EXPECT_TRUE(store_->ClearFolder(Context::Background(), "Missing"));
  // The first two name the storage folder itself, the next two climb out of it, and the last is
  // absolute.
  for (const char* refused : {"", ".", "..", "Work/../..", "/tmp"}) {
    auto r = store_->ClearFolder(Context::Background(), refused);
    EXPECT_FALSE(r) << refused;
  }
  EXPECT_EQ(Read("storage/Other/keep.txt"), "k");
}

TEST_F(StoreTest, ClearAllClearsEveryFolderButLeavesLooseFiles) {
  Write("storage/Tovik/a.txt", "a");
  Write("storage/Work/b.txt", "b");
  Write("storage/loose.txt", "l");
  Write("storage/.hidden/h.txt", "h");
  ASSERT_TRUE(store_->ClearAll(Context::Background()));
  // Work is gone and Tovik is back but empty, while the hidden folder and the loose file were not
  // touched.
  EXPECT_EQ(Names("storage"), (std::vector<std::string>{".hidden", "Tovik", "loose.txt"}));
  EXPECT_TRUE(Names("storage/Tovik").empty());
  // Cancellation is noticed inside the loop over folders, so this needs at least one folder; the
  // recreated Tovik provides it.
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  auto r = store_->ClearAll(cancelled);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCancelled));
}

TEST_F(StoreTest, CreateClaimsAFreeNameForWhatTheWriterWrote) {
  auto write = [](std::string_view text) {
    // Only the view is captured, so the text must outlive the writer; the string literals used
    // here do.
    return [text](int fd) { return WriteAll(fd, text, "zip"); };
  };
  auto a = store_->Create(Context::Background(), "", "out.zip", write("one"));
  auto b = store_->Create(Context::Background(), "", "out.zip", write("two"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a,
            (StoredFile{
                .Name = "out.zip", .Path = "storage/Tovik/out.zip", .Size = 3, .Folder = "Tovik"}));
  EXPECT_EQ(b->Name, "out (1).zip");
  EXPECT_EQ(Read("storage/Tovik/out (1).zip"), "two");
  // Holds for the numbered second file too: nothing was announced after it had appeared.
  for (const auto& call : ignorer_->Calls()) EXPECT_FALSE(call.existed) << call.path;

  const Error broke = Sentinel("writer broke");
  // Fails after writing some bytes, so the listing below also proves that the half-written
  // temporary is cleaned up.
  auto failed = store_->Create(Context::Background(), "", "bad.zip", [&](int fd) -> Result<void> {
    (void)WriteAll(fd, "half", "zip");
    return Fail(broke);
  });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(Is(failed.error(), broke));
  EXPECT_EQ(Names("storage/Tovik"), (std::vector<std::string>{"out (1).zip", "out.zip"}));
  // A reserved device name is refused here just as it is in Save.
  EXPECT_FALSE(store_->Create(Context::Background(), "", "nul", write("x")));
}

TEST_F(StoreTest, ReplaceSwapsContentThroughATemporary) {
  Write("storage/Work/pic.png", PNG(2, 2));
  // Name and Folder are enough to find the file; Path is left empty.
  StoredFile file{.Name = "pic.png", .Folder = "Work"};
  auto replaced = store_->Replace(file, [](int fd) { return WriteAll(fd, PNG(6, 3), "pic"); });
  ASSERT_TRUE(replaced) << replaced.error().Message();
  // The new width comes from reading the file again, as the record passed in carries no
  // dimensions.
  EXPECT_EQ(replaced->Width, 6);
  EXPECT_EQ(replaced->Size, static_cast<int64_t>(PNG(6, 3).size()));
  EXPECT_EQ(Names("storage/Work"), std::vector<std::string>{"pic.png"});
  // A single entry, because Replace passes no thumbnail path, and the old file was still in place
  // at that moment.
  EXPECT_EQ(thumbs_->Calls(),
            std::vector<std::string>{"forget " + Abs("storage/Work/pic.png") + " (exists)"});

  const Error broke = Sentinel("writer broke");
  // A writer that fails must leave the earlier 6 by 3 image untouched and no temporary beside it.
  auto failed = store_->Replace(file, [&](int) -> Result<void> { return Fail(broke); });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(Is(failed.error(), broke));
  EXPECT_EQ(Read("storage/Work/pic.png"), PNG(6, 3));
  EXPECT_EQ(Names("storage/Work"), std::vector<std::string>{"pic.png"});

  // Replacing never creates: a name with no file behind it gives ErrNotExist, and the folder stays
  // as it was.
  auto gone = store_->Replace({.Name = "gone.png", .Folder = "Work"},
                              [](int fd) { return WriteAll(fd, "x", "x"); });
  ASSERT_FALSE(gone);
  EXPECT_TRUE(Is(gone.error(), ErrNotExist));
  EXPECT_EQ(Names("storage/Work"), std::vector<std::string>{"pic.png"});
}

}  // namespace
}  // namespace tovik::storage
