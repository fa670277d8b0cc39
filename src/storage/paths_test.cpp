/*
 * Checks how the store turns names into paths on disk and which names it refuses. Resolve joins
 * raw path parts, while AbsPath and FolderPath locate records and folders under the storage
 * folder. One table then runs the same bad folder names through the store's operations and expects
 * the same error and message from them. StoredPath is checked in the other direction, from an
 * absolute path back to a root-relative one. The StoreTest cases share the fixture's store_ and
 * root, with Abs naming a path below that root, while ResolveInTest passes roots of its own.
 */
#include <gtest/gtest.h>

#include <optional>

#include "storage/internal.hpp"
#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

using testing::StoreTest;
namespace fs = std::filesystem;

// Parts are joined with slashes, and empty parts and doubled slashes drop out, so {"storage", "",
// "Tovik//sub/", "a.png"} gives storage/Tovik/sub/a.png. A "." or ".." is refused even where the
// result would stay inside, as with "Tovik/..". The first name must be exactly storage, so
// storagex/a fails too.
TEST_F(StoreTest, ResolveKeepsEverythingInsideStorage) {
  struct Case {
    // The case with a zero byte passes its length, 3, because a string built from the bare literal
    // would end at "a".
    std::vector<std::string> parts;
    std::string want;  // relative to the root; "" when refused
  } const cases[] = {
      {{"storage/Tovik/a.png"}, "storage/Tovik/a.png"},
      // A backslash is a name character, never a separator.
      {{"storage\\Tovik\\a.png"}, ""},
      {{"storage/Tovik/a\\b.png"}, "storage/Tovik/a\\b.png"},
      {{"storage", "Tovik", "a.png"}, "storage/Tovik/a.png"},
      {{"storage", "", "Tovik//sub/", "a.png"}, "storage/Tovik/sub/a.png"},
      {{"storage"}, "storage"},
      {{"storage/Tovik/../../settings.json"}, ""},
      {{"storage", "..", "clouds.bin"}, ""},
      {{"storage", "Tovik\\..\\..\\x"}, "storage/Tovik\\..\\..\\x"},
      {{"storage", "./Tovik"}, ""},
      {{"storage", "Tovik/.."}, ""},
      {{"storage", "/etc/passwd"}, ""},
      {{"storage", "\\etc"}, "storage/\\etc"},
      {{Abs("storage/Tovik/a.png")}, ""},
      {{"storage", std::string("a\0b", 3)}, ""},
      {{"settings.json"}, ""},
      {{".thumbnails/x.png"}, ""},
      {{"storagex/a"}, ""},
      {{""}, ""},
  };
  for (const Case& c : cases) {
    auto got = store_->Resolve(c.parts);
    // Joined with a bar so that {"storage", "Tovik"} and {"storage/Tovik"} read differently in a
    // failure message.
    std::string label = fmt::format("{}", fmt::join(c.parts, "|"));
    if (c.want.empty()) {
      // The streamed *got is evaluated just when the assertion fails, which is when got does hold
      // a path. Stopping here also keeps the next line from asking a success for its error.
      ASSERT_FALSE(got) << label << " -> " << *got;
      EXPECT_TRUE(Is(got.error(), ErrOutsideRoot)) << label;
    } else {
      ASSERT_TRUE(got) << label << ": " << got.error().Message();
      EXPECT_EQ(*got, Abs(c.want)) << label;
    }
  }
  // The message shows the parts as they were joined, before any "..": storage/../x and not x.
  auto refused = store_->Resolve({"storage", "..", "x"});
  EXPECT_EQ(refused.error().Message(), "storage: path outside the storage root: storage/../x");
}

// A record without a folder belongs in Tovik, and "." stands for the storage folder itself, so
// a.png lands in storage/Tovik or directly in storage. As the start of a longer folder the dot is
// refused, as in ./Work. An empty name is refused because the path would otherwise be that of the
// folder.
TEST_F(StoreTest, RecordsAndFoldersLocateTheirFiles) {
  using domain::StoredFile;
  struct Case {
    StoredFile file;
    std::string want;  // "" when refused
  } const cases[] = {
      {{.Name = "a.png"}, "storage/Tovik/a.png"},
      {{.Name = "a.png", .Folder = "Work"}, "storage/Work/a.png"},
      {{.Name = "a.png", .Folder = "Work/sub"}, "storage/Work/sub/a.png"},
      {{.Name = "a.png", .Folder = "."}, "storage/a.png"},
      {{.Name = "../../settings.json"}, ""},
      {{.Name = "a.png", .Folder = "/tmp"}, ""},
      {{.Name = "a.png", .Folder = ".."}, ""},
      {{.Name = "x", .Folder = "./Work"}, ""},
      {{.Name = "", .Folder = "Work"}, ""},
  };
  for (const Case& c : cases) {
    auto got = store_->AbsPath(c.file);
    if (c.want.empty()) {
      EXPECT_FALSE(got) << c.file.Folder << "|" << c.file.Name;
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, Abs(c.want));
    }
  }
  // The same folder rules without a file name.
  EXPECT_EQ(*store_->FolderPath(""), Abs("storage/Tovik"));
  EXPECT_EQ(*store_->FolderPath("."), Abs("storage"));
  EXPECT_EQ(*store_->FolderPath("Work"), Abs("storage/Work"));
  EXPECT_FALSE(store_->FolderPath("../x"));
  EXPECT_EQ(store_->FoldersDir(), Abs("storage"));
}

// Keeps just the error of a result, so calls that return different types fit in one table. No
// value means that the call succeeded.
template <typename T>
std::optional<Error> ErrOf(const Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

TEST_F(StoreTest, FoldersTheListCannotShowAreRefusedByEveryOperation) {
  using domain::StoredFile;
  Write("source.txt", "s");
  // X/storage and .hid really exist, so their refusal below can't come from a missing folder.
  fs::create_directories(Abs("storage/X/storage"));
  fs::create_directories(Abs("storage/.hid"));
  const Context& bg = Context::Background();
  // A writer that succeeds, so an error from Create or Replace is not the writer's.
  auto writes = [](int fd) { return WriteAll(fd, "w", "w"); };
  const std::string outside = "storage: path outside the storage root: ";
  struct Refused {
    std::string folder;
    Error want;
    std::string message;
  } const refused[] = {
      {"storage", ErrInvalidName, "storage: invalid name: \"storage\" is a reserved folder name"},
      {"X/storage", ErrInvalidName,
       "storage: invalid name: \"X/storage\" is a reserved folder name"},
      {"storage/Tovik", ErrInvalidName,
       "storage: invalid name: \"storage/Tovik\" is a reserved folder name"},
      {".hid", ErrInvalidName, "storage: invalid name: \".hid\" begins with a dot"},
      {"Tovik/.x", ErrInvalidName, "storage: invalid name: \"Tovik/.x\" begins with a dot"},
      {".thumbnails", ErrInvalidName, "storage: invalid name: \".thumbnails\" begins with a dot"},
      {"..", ErrOutsideRoot, outside + ".."},
      {"Tovik/..", ErrOutsideRoot, outside + "Tovik/.."},
      {"./Tovik", ErrOutsideRoot, outside + "./Tovik"},
      {"/etc", ErrOutsideRoot, outside + "/etc"},
      {"/", ErrOutsideRoot, outside + "/"},
  };
  for (const Refused& f : refused) {
    const std::string& folder = f.folder;
    // No such file is ever saved. Stat, Replace and Rename must therefore refuse the folder before
    // they look for the file, or they would report another error.
    const StoredFile record{.Name = "a.txt", .Folder = folder};
    // The calls run while this table is being built, once for each folder; the loop below judges
    // just the errors they left.
    struct Case {
      std::string what;
      std::optional<Error> err;
    } const cases[] = {
        {"FolderPath", ErrOf(store_->FolderPath(folder))},
        {"AbsPath", ErrOf(store_->AbsPath(record))},
        {"Save", ErrOf(store_->Save({"x", "a.txt", "txt", folder}))},
        {"SaveLink", ErrOf(store_->SaveLink("https://example.com/", "a", folder))},
        {"Import", ErrOf(store_->Import(bg, Abs("source.txt"), folder, nullptr))},
        {"Create", ErrOf(store_->Create(bg, folder, "a.zip", writes))},
        {"SaveImageFromURL",
         ErrOf(store_->SaveImageFromURL(bg, "data:image/svg+xml,%3Csvg/%3E", folder))},
        {"Stat", ErrOf(store_->Stat(record))},
        {"Replace", ErrOf(store_->Replace(record, writes))},
        {"Rename", ErrOf(store_->Rename(bg, record, "b.txt"))},
        {"ListFolder", ErrOf(store_->ListFolder(bg, folder))},
        {"ClearFolder", ErrOf(store_->ClearFolder(bg, folder))},
        {"RenameFolder from", ErrOf(store_->RenameFolder(folder, "Y"))},
        {"RenameFolder to", ErrOf(store_->RenameFolder("X", folder))},
        {"ValidFolder", ErrOf(ValidFolder(folder))},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(c.err) << folder << " " << c.what;
      // A new folder name must also be a valid name, which may refuse it first.
      if (c.what == "RenameFolder to") continue;
      ASSERT_TRUE(Is(*c.err, f.want)) << folder << " " << c.what << ": " << c.err->Message();
      EXPECT_EQ(c.err->Message(), f.message) << c.what;
    }
  }
  // Nothing went anywhere the list cannot show.
  EXPECT_EQ(Names("storage"), (std::vector<std::string>{".hid", "X"}));
  // X still holds nothing but the folder made above, so it was neither renamed away nor written
  // into.
  EXPECT_EQ(Names("storage/X"), std::vector<std::string>{"storage"});
  EXPECT_TRUE(Names("storage/.hid").empty());
  EXPECT_FALSE(fs::exists(Abs(".thumbnails")));
  // Near misses that must stay allowed: the reserved name counts as a whole name in its exact
  // case, so storages and Storage pass, and a dot hides a folder just at the start of a name, so
  // a.b and x. pass.
  for (const std::string fine :
       {"", ".", "Tovik", "storages", "My storage", "Storage", "a.b", "Tovik/sub", "x."}) {
    EXPECT_TRUE(ValidFolder(fine)) << fine;
  }
}

TEST_F(StoreTest, StoredPathsAreRootRelativeWithSlashes) {
  EXPECT_EQ(store_->StoredPath(Abs("storage/Tovik/a.png")), "storage/Tovik/a.png");
  EXPECT_EQ(store_->StoredPath(root_ + "//storage///Tovik/a.png"), "storage/Tovik/a.png");
  EXPECT_EQ(store_->StoredPath("/elsewhere//x"), "/elsewhere/x");
  // This path begins with the root's text but names a folder beside it, so the root must match up
  // to a slash before it is cut off.
  EXPECT_EQ(store_->StoredPath(root_ + "x/y"), root_ + "x/y");
}

// The root is cleaned before the parts are added, and a relative root starts at the current
// folder.
TEST(ResolveInTest, UsesTheGivenRootMadeAbsolute) {
  auto got = ResolveIn("/srv/shelf/../shelf", std::vector<std::string>{"storage/Tovik/a.png"});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "/srv/shelf/storage/Tovik/a.png");
  auto cwd = fs::current_path().string();
  EXPECT_EQ(*ResolveIn("rel", std::vector<std::string>{"storage"}), cwd + "/rel/storage");
  // Even with "/" as the root the first name has to be storage.
  EXPECT_FALSE(ResolveIn("/", std::vector<std::string>{"etc/passwd"}));
}

}  // namespace
}  // namespace tovik::storage
