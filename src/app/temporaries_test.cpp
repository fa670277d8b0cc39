/*
 * Runs RemoveTemporaries over a tree of small files in a scratch folder and checks what survives.
 * The tree mixes names the matchers accept, near misses, right names in wrong places, a folder and
 * links. It is swept twice with only the cut-off time changed: the first pass shows the age check
 * at work, the second the checks of name, place and type.
 */
#include "app/temporaries.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/testing/temp_dir.hpp"

namespace tovik::app {
namespace {

namespace fs = std::filesystem;

TEST(TemporariesTest, OnlyTheTemporariesOfEarlierRunsGoFromToviksOwnFolders) {
  test::TempDir temp("temporaries");
  const std::string data = temp.Path("data");
  const std::string keys = temp.Path("keys");
  const std::string root = temp.Path("root");
  const std::string hex32(32, 'a'), hex16 = "0123456789abcdef", key(40, 'f');
  // Tovik's temporaries, each where Tovik writes it.
  const std::vector<std::string> gone = {
      "data/settings.json.0123456789.tmp",
      "data/clouds.bin.9876543210.tmp",
      "data/storage-move.json.0000000000.tmp",
      "keys/seal.key.1111111111.tmp",
      "root/.thumbnails/" + key + ".png.2222222222.tmp",
      "root/.thumbnails/" + key + ".v2.none.3333333333.tmp",
      "root/storage/.tovik-import-" + hex32,
      "root/storage/Tovik/.tovik-import-" + hex32,
      "root/storage/Tovik/sub/.tovik-download-" + hex16,
  };
  // Names like them that Tovik does not make, or not there: all stay.
  const std::vector<std::string> kept = {
      "data/settings.json",
      "data/settings.json.tmp",
      "data/settings.json.123.tmp",
      "data/settings.json.01234567890.tmp",
      "data/notes.txt.0123456789.tmp",
      "data/.tovik-import-" + hex32,
      "keys/seal.key",
      "root/.thumbnails/" + key + ".png",
      "root/.thumbnails/" + key + ".jpg.2222222222.tmp",
      "root/.thumbnails/" + std::string(40, 'F') + ".png.2222222222.tmp",
      "root/settings.json.0123456789.tmp",
      "root/.tovik-import-" + hex32,
      "root/storage/Tovik/.tovik-import-" + std::string(32, 'A'),
      "root/storage/Tovik/.tovik-import-" + hex32 + "0",
      "root/storage/Tovik/.tovik-import-1",
      "root/storage/Tovik/tovik-import-" + hex32,
      "root/storage/Tovik/.tovik-download-" + hex32,
      "root/storage/Tovik/a.txt",
      "root/storage/Tovik/storage/.tovik-import-" + hex32,
      "root/storage/Tovik/.hidden/.tovik-import-" + hex32,
      "elsewhere/.tovik-import-" + hex32,
      "elsewhere/settings.json.0123456789.tmp",
  };
  for (const auto& rel : gone) {
    fs::create_directories(fs::path(temp.Path(rel)).parent_path());
    std::ofstream(temp.Path(rel)) << "x";
  }
  for (const auto& rel : kept) {
    fs::create_directories(fs::path(temp.Path(rel)).parent_path());
    std::ofstream(temp.Path(rel)) << "x";
  }
  // A folder, and links, in a temporary's name; a link leading to a folder with temporaries.
  fs::create_directories(temp.Path("root/storage/Work/.tovik-import-" + hex32));
  fs::create_symlink(temp.Path("root/storage/Tovik/a.txt"),
                     temp.Path("root/storage/Work/.tovik-download-" + hex16));
  // Were this link followed, the sweep would reach the import name in "elsewhere" and remove it,
  // and the check of the kept list would fail.
  fs::create_directory_symlink(temp.Path("elsewhere"), temp.Path("root/storage/Linked"));

  // Temporaries that changed since the run began are its own and stay.
  RemoveTemporaries({.Data = data, .Keys = keys, .Root = root}, timespec{}, Logger());
  // The zero cut-off is the start of 1970, so olderThan holds for none of these new files and
  // matching names alone do not remove them.
  for (const auto& rel : gone) EXPECT_TRUE(fs::exists(temp.Path(rel))) << rel;

  timespec later{};
  ::clock_gettime(CLOCK_REALTIME, &later);
  // A file's status time cannot be set to a chosen past value, so the cut-off moves an hour ahead
  // and the files made above count as older.
  later.tv_sec += 3600;
  RemoveTemporaries({.Data = data, .Keys = keys, .Root = root}, later, Logger());
  for (const auto& rel : gone) EXPECT_FALSE(fs::exists(temp.Path(rel))) << rel;
  // Age no longer protects these, only name or place: "settings.json.01234567890.tmp" has 29
  // characters where writerTemp wants 13 + 1 + 10 + 4 = 28.
  for (const auto& rel : kept) EXPECT_TRUE(fs::exists(temp.Path(rel))) << rel;
  // Both names pass ShelfTemporary. They stay because fstatat looks at the entry itself, and
  // neither a folder nor a link is a regular file.
  EXPECT_TRUE(fs::is_directory(temp.Path("root/storage/Work/.tovik-import-" + hex32)));
  EXPECT_TRUE(fs::is_symlink(temp.Path("root/storage/Work/.tovik-download-" + hex16)));
  EXPECT_TRUE(fs::exists(temp.Path("root/storage/Tovik/a.txt")));
}

}  // namespace
}  // namespace tovik::app
