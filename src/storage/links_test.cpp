// Symbolic links inside the storage root never lead an operation outside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "base/atomic_write.hpp"
#include "base/base64.hpp"
#include "base/testing/temp_dir.hpp"
#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

using domain::StoredFile;
using testing::PNG;
using testing::StoreTest;
namespace fs = std::filesystem;

// Fixture that sets a store beside an outside folder its links point at. Each test describes its
// attempts as Case values and hands them to Run, which rebuilds the tree, runs the attempt and
// compares the outside folder with the snapshot SetUp took. An escape is thus caught in two ways:
// by what the operation returned, and by what it changed on disk.
class LinksTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Put(outside_ + "/secret.txt", "secret");
    Put(outside_ + "/secret.png", PNG(4, 4));
    Put(outside_ + "/sub/deep.txt", "deep");
    Put(chosen_ + "/dropped.txt", "dropped");
    // The sink keeps the log lines in memory so a test can count the store's warnings.
    sink_ = std::make_shared<MemoryLogSink>();
    MakeStore({.Log = Logger({sink_})});
    // The inner handler answers 200 to whatever the middleware passes on, so a request that merely
    // falls through cannot be mistaken for the 404 of a refusal.
    handler_ =
        store_->Middleware([](const http::Request&) { return http::Response::Text(200, ""); });
    // Taken last, once the outside files are in place; Run compares with this state after each
    // case.
    before_ = Snapshot();
  }
  static void Put(const std::string& path, std::string_view data) {
    fs::create_directories(fs::path(path).parent_path());
    // A failed assertion returns from Put alone, so SetUp carries on after it.
    ASSERT_TRUE(WriteFileAtomic(path, data, {.flush = false}));
  }

  // A storage tree whose links all point outside.
  void Build() {
    // remove_all deletes a symbolic link itself and does not descend into its target, so clearing
    // the last case's tree leaves the outside folder whole.
    fs::remove_all(Abs("storage"));
    fs::remove_all(Abs(".thumbnails"));
    Write("storage/Tovik/real.txt", "real");
    Write(".thumbnails/k.png", PNG(1, 1));
    fs::create_directory_symlink(outside_, Abs("storage/Linked"));
    fs::create_directory_symlink(outside_, Abs("storage/Tovik/ld"));
    fs::create_symlink(outside_ + "/secret.png", Abs("storage/Tovik/lf.png"));
    // The target does not exist. A write that followed this link would create new.txt outside,
    // which Snapshot would show as an extra key.
    fs::create_symlink(outside_ + "/new.txt", Abs("storage/Tovik/dangling.txt"));
  }

  // Everything in the outside folder: kind, content and modification time.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(outside_)) {
      struct stat st {};
      // lstat describes the entry itself, so a file swapped for a link shows up as a change even
      // if the link leads to the same content.
      lstat(e.path().c_str(), &st);
      // The octal mode holds the file type as well as the permissions: a regular file with mode
      // 0644 starts with "100644". The nanoseconds make a rewrite with identical content visible
      // too.
      std::string what =
          fmt::format("{:o} {}.{}", st.st_mode, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      if (S_ISREG(st.st_mode)) what += " " + *ReadFile(e.path());
      out[fs::relative(e.path(), outside_)] = what;
    }
    return out;
  }

  // Asks the handler directly, without a server. The first "storage" belongs to the address and
  // the second to the root: "storage/Tovik/lf.png" is requested as
  // "/__tovik/storage/storage/Tovik/lf.png".
  int Status(const std::string& path) {
    return handler_(http::Request{.method = "GET", .path = "/__tovik/storage/" + path}).status;
  }
  // The path of the first record that can only have come through one of Build's links, or "" when
  // there is none. It matches the link names, so a link added to Build needs its name here as
  // well. "/ld/" keeps its slashes to match a whole folder name and not letters inside another.
  static std::string OutsideOf(const std::vector<StoredFile>& files) {
    for (const auto& f : files) {
      if (f.Path.find("Linked") != std::string::npos ||
          f.Path.find("lf.png") != std::string::npos || f.Path.find("/ld/") != std::string::npos ||
          f.Name.find("dangling") != std::string::npos) {
        return f.Path;
      }
    }
    return "";
  }
  static Writer Writes(std::string data) {
    // The data is captured by value, since the writer runs after this function has returned.
    return [data](int fd) { return WriteAll(fd, data, "test"); };
  }

  struct Case {
    std::string what;
    // True when the operation reached outside (read, listed or served something from there).
    std::function<bool()> escapes;
  };
  // Runs every case on a fresh tree; the outside folder must never change.
  void Run(const std::vector<Case>& cases, const std::function<void()>& build) {
    int escapes = 0;
    for (const Case& c : cases) {
      // Rebuilt for each case because some cases remove or rename the links that later ones need.
      build();
      bool escaped = c.escapes();
      if (escaped) ++escapes;
      EXPECT_FALSE(escaped) << c.what;
      // Nothing restores the outside folder between cases, so one change also fails the cases
      // after it; the first one reported is the cause.
      EXPECT_EQ(Snapshot(), before_) << c.what;
    }
    EXPECT_EQ(escapes, 0);
  }

  test::TempDir outside_dir_{"outside"};
  test::TempDir chosen_dir_{"chosen"};
  // Initialised from the TempDir members, which must therefore stay declared above.
  const std::string outside_ = outside_dir_.path();
  const std::string chosen_ = chosen_dir_.path();
  std::shared_ptr<MemoryLogSink> sink_;
  http::Handler handler_;
  std::map<std::string, std::string> before_;
};

TEST_F(LinksTest, NoStoreOperationOrStorageAddressGoesThroughALink) {
  const Context& bg = Context::Background();
  const std::string png = PNG(2, 2);
  auto fails = [](const auto& r) { return !r.has_value(); };
  // Most cases count success as an escape. Some also return true when the proper result is
  // missing, such as the real file that must open, so a store that refused everything would not
  // pass.
  std::vector<Case> cases = {
      {"List", [&] { return !OutsideOf(*store_->List(bg)).empty(); }},
      {"ListFolder of a linked folder",
       [&] {
         // Both an error and an empty list are fine here; only records from behind the link count.
         auto r = store_->ListFolder(bg, "Linked");
         return r && !r->empty();
       }},
      {"ListFolder of a linked sub-folder",
       [&] {
         auto r = store_->ListFolder(bg, "Tovik/ld");
         return r && !r->empty();
       }},
      {"ListFolder of a folder holding links",
       [&] { return !OutsideOf(*store_->ListFolder(bg, "Tovik")).empty(); }},
      {"Folders",
       [&] {
         auto r = store_->Folders();
         return std::ranges::find(*r, "Linked") != r->end();
       }},
      {"Stat of a linked file",
       [&] { return !fails(store_->Stat({.Name = "lf.png", .Folder = "Tovik"})); }},
      {"OpenStored of a linked file",
       [&] {
         // Stricter than the Stat case above: the failure must be ErrOutsideRoot, not just some
         // error.
         auto r = store_->OpenStored({.Name = "lf.png", .Folder = "Tovik"});
         return !fails(r) || !Is(r.error(), ErrOutsideRoot);
       }},
      {"OpenStored in a linked folder",
       [&] { return !fails(store_->OpenStored({.Name = "secret.txt", .Folder = "Linked"})); }},
      {"OpenStored in a linked sub-folder",
       [&] { return !fails(store_->OpenStored({.Name = "secret.txt", .Folder = "Tovik/ld"})); }},
      {"OpenStored of a linked folder",
       [&] { return !fails(store_->OpenStored({.Name = "ld", .Folder = "Tovik"})); }},
      {"OpenStored of a real file",
       [&] {
         // The control case: "real" is 4 bytes long, and the path must be the one inside the root.
         auto r = store_->OpenStored({.Name = "real.txt", .Folder = "Tovik"});
         return !r || r->size != 4 || r->path != Abs("storage/Tovik/real.txt");
       }},
      {"Stat in a linked folder",
       [&] { return !fails(store_->Stat({.Name = "secret.txt", .Folder = "Linked"})); }},
      {"Stat in a linked sub-folder",
       [&] { return !fails(store_->Stat({.Name = "secret.txt", .Folder = "Tovik/ld"})); }},
      {"Save into a linked folder",
       [&] {
         return !fails(store_->Save({"x", "x.txt", "txt", "Linked"}));
       }},
      {"Save into a linked sub-folder",
       [&] {
         // The link sits in the middle of the path and "sub" exists behind it, so checking the
         // last folder alone would not be enough.
         return !fails(store_->Save({"x", "x.txt", "txt", "Tovik/ld/sub"}));
       }},
      {"Save over a dangling link",
       [&] {
         // A check that followed the link would find no target and take the name for free. The
         // link itself has to count as taken, which leads to candidate 1, "dangling (1).txt", and
         // it must still be a link afterwards.
         auto r = store_->Save({"x", "dangling.txt", "txt", ""});
         return !r || r->Name != "dangling (1).txt" ||
                !fs::is_symlink(Abs("storage/Tovik/dangling.txt"));
       }},
      {"SaveLink into a linked folder",
       [&] { return !fails(store_->SaveLink("https://example.com/", "ex", "Linked")); }},
      {"SaveImageFromURL into a linked folder",
       [&] {
         // A data address carries a valid image without any network, so the folder is what is left
         // to refuse.
         return !fails(
             store_->SaveImageFromURL(bg, "data:image/png;base64," + Base64Encode(png), "Linked"));
       }},
      {"Import into a linked folder",
       [&] { return !fails(store_->Import(bg, chosen_ + "/dropped.txt", "Linked", nullptr)); }},
      {"Import into a linked sub-folder",
       [&] { return !fails(store_->Import(bg, chosen_ + "/dropped.txt", "Tovik/ld", nullptr)); }},
      {"Create in a linked folder",
       [&] { return !fails(store_->Create(bg, "Linked", "made.txt", Writes("made"))); }},
      {"Replace of a linked file",
       [&] { return !fails(store_->Replace({.Name = "lf.png", .Folder = "Tovik"}, Writes(png))); }},
      {"Replace of a dangling link",
       [&] {
         return !fails(store_->Replace({.Name = "dangling.txt", .Folder = "Tovik"}, Writes("x")));
       }},
      {"Replace in a linked folder",
       [&] {
         return !fails(store_->Replace({.Name = "secret.txt", .Folder = "Linked"}, Writes("x")));
       }},
      {"Rename of a linked file",
       [&] { return !fails(store_->Rename(bg, {.Name = "lf.png", .Folder = "Tovik"}, "b.png")); }},
      {"Rename in a linked folder",
       [&] {
         return !fails(store_->Rename(bg, {.Name = "secret.txt", .Folder = "Linked"}, "b.txt"));
       }},
      {"CopyTo of a linked file",
       [&] { return !fails(store_->CopyTo(bg, Abs("storage/Tovik/lf.png"), chosen_, nullptr)); }},
      {"CopyTo from a linked folder",
       [&] {
         return !fails(store_->CopyTo(bg, Abs("storage/Linked/secret.txt"), chosen_, nullptr));
       }},
      {"MoveTo of a linked file",
       [&] { return !store_->MoveTo(bg, Abs("storage/Tovik/lf.png"), chosen_, "", nullptr).Err; }},
      {"MoveTo from a linked folder",
       [&] {
         // A move that got through would also take secret.txt away from the outside folder, which
         // the snapshot comparison catches.
         return !store_->MoveTo(bg, Abs("storage/Linked/secret.txt"), chosen_, "", nullptr).Err;
       }},
      {"Remove in a linked folder",
       [&] { return !fails(store_->Remove(Abs("storage/Linked/secret.txt"), "")); }},
      {"Remove of a linked file removes the link",
       [&] {
         // Here the operation has to succeed, by deleting the link. is_symlink looks at the entry
         // itself, and the snapshot shows that the target survived.
         return !store_->Remove(Abs("storage/Tovik/lf.png"), "") ||
                fs::is_symlink(Abs("storage/Tovik/lf.png"));
       }},
      {"ClearFolder of a linked folder removes the link",
       [&] { return !store_->ClearFolder(bg, "Linked") || fs::is_symlink(Abs("storage/Linked")); }},
      {"ClearFolder of a linked sub-folder removes the link",
       [&] {
         return !store_->ClearFolder(bg, "Tovik/ld") || fs::is_symlink(Abs("storage/Tovik/ld"));
       }},
      {"ClearFolder of a folder holding links",
       [&] { return !store_->ClearFolder(bg, "Tovik") || !fs::is_empty(Abs("storage/Tovik")); }},
      {"ClearAll", [&] { return !store_->ClearAll(bg); }},
      {"RenameFolder of a linked folder",
       [&] { return !fails(store_->RenameFolder("Linked", "Other")); }},
      {"RenameFolder onto a linked folder's name",
       [&] {
         // The link occupies the name "Linked", so the folder must end up as "Linked (1)" instead
         // of replacing the link or moving into its target.
         auto r = store_->RenameFolder("Tovik", "Linked");
         return !r || *r != "Linked (1)";
       }},
      {"ResolveFile of a linked file",
       [&] { return !fails(store_->ResolveFile("storage/Tovik/lf.png")); }},
      {"ResolveFile in a linked folder",
       [&] { return !fails(store_->ResolveFile("storage/Linked/secret.txt")); }},
      {"address of a linked file", [&] { return Status("storage/Tovik/lf.png") != 404; }},
      {"address in a linked folder", [&] { return Status("storage/Linked/secret.txt") != 404; }},
      {"address in a linked sub-folder",
       [&] { return Status("storage/Tovik/ld/sub/deep.txt") != 404; }},
      {"address of a real file", [&] { return Status("storage/Tovik/real.txt") != 200; }},
  };
  Run(cases, [&] { Build(); });
  // Build clears only these two folders, so anything a case left beside them in the root would
  // still be here.
  EXPECT_EQ(Names(""), (std::vector<std::string>{".thumbnails", "storage"}));
}

TEST_F(LinksTest, LinkedStorageAndThumbnailFoldersAreNotUsed) {
  const Context& bg = Context::Background();
  auto link_tops = [&] {
    // On later rounds this is a link to the outside folder; only the link is removed.
    fs::remove_all(Abs("storage"));
    fs::remove_all(Abs(".thumbnails"));
    fs::create_directory_symlink(outside_, Abs("storage"));
    fs::create_directory_symlink(outside_, Abs(".thumbnails"));
  };
  auto fails = [](const auto& r) { return !r.has_value(); };
  // The names used here, such as "sub" and "secret.txt", exist behind the links, so following one
  // would let the operation find its target. ListFolder turns ErrNotExist into an empty success,
  // so its case passes only when the linked storage folder gives a different error.
  std::vector<Case> cases = {
      {"List", [&] { return !fails(store_->List(bg)); }},
      {"ListFolder", [&] { return !fails(store_->ListFolder(bg, "sub")); }},
      {"Folders", [&] { return !fails(store_->Folders()); }},
      {"Stat", [&] { return !fails(store_->Stat({.Name = "secret.txt", .Folder = "."})); }},
      {"Save",
       [&] {
         return !fails(store_->Save({"x", "x.txt", "txt", "sub"}));
       }},
      {"Import", [&] { return !fails(store_->Import(bg, chosen_ + "/dropped.txt", "", nullptr)); }},
      {"Replace",
       [&] { return !fails(store_->Replace({.Name = "secret.txt", .Folder = "."}, Writes("x"))); }},
      {"Remove", [&] { return !fails(store_->Remove(Abs("storage/secret.txt"), "")); }},
      {"ClearFolder", [&] { return !fails(store_->ClearFolder(bg, "sub")); }},
      {"RenameFolder", [&] { return !fails(store_->RenameFolder("sub", "other")); }},
      {"address in storage", [&] { return Status("storage/secret.txt") != 404; }},
      {"address in the thumbnails", [&] { return Status(".thumbnails/secret.png") != 404; }},
  };
  Run(cases, link_tops);
  // Each linked folder is logged once, however often it was met.
  size_t logged = 0;
  for (const auto& line : sink_->Lines()) {
    if (line.find("is a symbolic link") != std::string::npos) ++logged;
  }
  // One line for "storage" and one for ".thumbnails". A single store serves all the cases, and the
  // links are made anew for each, yet neither may be reported again.
  EXPECT_EQ(logged, 2u);
}

}  // namespace
}  // namespace tovik::storage
