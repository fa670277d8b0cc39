// The next start's side of a storage move: one that a kill or a power loss cut off is finished
// or undone, as far as its journal says it came.
#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_tree.hpp"
#include "storage/internal.hpp"
#include "storage/moving.hpp"

namespace tovik::storage {
namespace {

// Whether the old root still holds its "storage" folder.
bool oldStillThere(const Roots& roots) {
  // A link named "storage" does not count as the folder, and neither does a stat that fails.
  struct stat st {};
  return ::fstatat(roots.old_fd.Get(), "storage", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode);
}

}  // namespace

// The recorded stage picks the branch. Every failing return comes before dropJournal, so the
// journal stays and the next call tries the same move again.
Result<void> FinishMove(const Context& ctx, const std::string& journal_path,
                        const std::function<Result<void>(const std::string&)>& commit,
                        const Logger& log) {
  auto read = readJournal(journal_path);
  if (!read) return Fail(read.error());
  if (!*read) return {};
  const moveJournal& journal = **read;
  MoveOptions opts{.Journal = journal_path, .Log = log};
  Roots roots{.old_root = journal.From,
              .old_storage = JoinPath(journal.From, "storage"),
              .new_root = journal.To,
              .new_storage = JoinPath(journal.To, "storage")};
  // A root that does not open is no error yet: its descriptor stays invalid, and each stage below
  // checks the ones it needs.
  auto old_fd = OpenFile(journal.From, O_RDONLY | O_DIRECTORY);
  auto new_fd = OpenFile(journal.To, O_RDONLY | O_DIRECTORY);
  if (old_fd) roots.old_fd = std::move(*old_fd);
  if (new_fd) roots.new_fd = std::move(*new_fd);
  // The name comes from the journal and may be removed with everything in it, so it must be a
  // single prefixed entry that exists in the new root; "../x" fails on its slash.
  const bool staged = !journal.Staging.empty() && journal.Staging.starts_with(kMoveTempPrefix) &&
                      journal.Staging.find('/') == std::string::npos && roots.new_fd.Valid() &&
                      holds(roots.new_fd.Get(), journal.Staging);

  if (journal.Stage == kRenaming) {
    // Gone from the old root and present in the new one means the rename happened. Otherwise
    // commit is skipped and the old root stays in use.
    const bool moved = roots.old_fd.Valid() && roots.new_fd.Valid() && !oldStillThere(roots) &&
                       holds(roots.new_fd.Get(), "storage");
    if (moved) {
      if (auto r = commit(journal.To); !r)
        return Fail(Errorf("finishing the storage move: {}", r.error()));
      log.Info("finished an interrupted storage move", {Attr("to", journal.To)});
    }
    dropJournal(opts);
    return {};
  }
  if (journal.Stage == kCopying) {
    // Nothing was committed at this stage, so only the partial copy goes.
    if (staged) {
      const std::string staging_path = JoinPath(journal.To, journal.Staging);
      if (auto r = RemoveAllAt(roots.new_fd.Get(), journal.Staging, staging_path); !r) {
        return Fail(Errorf("undoing the storage move: {}", r.error()));
      }
    }
    log.Info("undid an interrupted storage move", {Attr("to", journal.To)});
    dropJournal(opts);
    return {};
  }
  if (journal.Stage != kPlacing || !roots.new_fd.Valid()) {
    return Fail(Errorf("finishing the storage move: {} holds no move this program can finish",
                       journal_path));
  }
  // Without a staging folder there is nothing left to place, and the commit still runs.
  if (staged) {
    Made made;
    if (auto r = placeCopy(ctx, roots, journal.Staging, made, opts); !r) {
      return Fail(Errorf("finishing the storage move: {}", r.error()));
    }
    if (auto r = markShelf(roots.new_fd.Get(), roots.new_storage); !r) {
      log.Warn("marking the storage folder", {Attr("err", r.error())});
    }
  }
  // Commit comes before the removal below: until it succeeds, the old tree must stay.
  if (auto r = commit(journal.To); !r) {
    return Fail(Errorf("finishing the storage move: {}", r.error()));
  }
  // Two different paths can lead to one folder; removing the old one would then delete the storage
  // just committed.
  if (roots.old_fd.Valid() && oldStillThere(roots) &&
      !SameRoot(JoinPath(journal.From, "storage"), JoinPath(journal.To, "storage"))) {
    if (auto r = RemoveAllAt(roots.old_fd.Get(), "storage", roots.old_storage); !r) {
      log.Warn("removing old storage", {Attr("err", r.error())});
    }
  }
  log.Info("finished an interrupted storage move", {Attr("to", journal.To)});
  dropJournal(opts);
  return {};
}

}  // namespace tovik::storage
