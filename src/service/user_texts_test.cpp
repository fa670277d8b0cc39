/*
 * Checks UserSentence with a table of errors wrapped the way callers would wrap them, against the
 * exact text expected. The cases cover sentinels of the service and the storage, system error
 * numbers that must map to a general kind, and errors with no sentence of their own, which fall
 * back to the innermost cause. Rewording a sentence in the table means changing it here too.
 */
#include "service/user_texts.hpp"

#include <errno.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "storage/store.hpp"

namespace tovik::service {
namespace {

// ENOSPC, EROFS and ENOENT test the mapping from error number to kind as well: a read-only file
// system has to read as a permission failure. EIO matches no kind, so its system message, path
// included, is shown.
TEST(UserSentenceTest, EachKindOfFailureHasItsSentenceAndTheRestNameTheirCause) {
  const struct {
    Error err;
    std::string want;
  } cases[] = {
      {Errorf("copying {}: {}", Quote("a.txt"), storage::ErrTargetInOwnFolders),
       "That folder belongs to Tovik. To move files between shelf folders, drag them onto a "
       "folder in the Folders view."},
      {Errorf("{}: {}", ErrFolderNotAdded, Quote("Photos")),
       "Only files can be added to the shelf, not folders."},
      // The storage's own refusal comes before what the file system said beneath it.
      {Errorf("{}: {}", storage::ErrBadLocation, ErrnoError("open", "/", EACCES)),
       "That folder can't hold the shelf's files. Choose a folder of your own."},
      {Errorf("copying a.txt: {}", ErrnoError("write", "/media/usb/a.txt", ENOSPC)),
       "There isn't enough space left on the disk."},
      {Errorf("moving a.txt: {}", ErrnoError("rename", "/x/a.txt", EROFS)),
       "Tovik isn't allowed to change that file or folder."},
      {Errorf("opening a.txt: {}", ErrnoError("open", "/x/a.txt", ENOENT)),
       "The file is no longer there."},
      // Anything else says what failed and the innermost cause, without the component's name.
      {Errorf("moving a.txt: {}", Error("storage: the disk went away")),
       "Moving didn't work: the disk went away."},
      {Errorf("moving a.txt: {}", ErrnoError("rename", "/x/a.txt", EIO)),
       "Moving didn't work: rename /x/a.txt: Input/output error."},
      {Error("odd."), "Moving didn't work: odd."},
  };
  for (const auto& c : cases) {
    // The error's full message is printed on a mismatch, since it identifies the failing row.
    EXPECT_EQ(UserSentence(c.err, "Moving"), c.want) << c.err.Message();
  }
}

}  // namespace
}  // namespace tovik::service
