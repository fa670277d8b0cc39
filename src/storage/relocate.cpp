// Moving the storage folder to a new storage root. A move never deletes or overwrites anything
// the new location held, and a failed move leaves both trees as they were. A move cut off at any
// instant is finished or undone by the next start (FinishMove): a journal in the data folder
// says how far it came, a copy grows under a hidden name of its own until it is complete, and
// the new location is committed before the old tree is removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/atomic_write.hpp"
#include "base/beneath.hpp"
#include "base/file_tree.hpp"
#include "base/folder_identity.hpp"
#include "storage/internal.hpp"
#include "storage/moving.hpp"

namespace tovik::storage {
namespace {

// What a test's cut hook gives: the move stops where it is, as a killed process would.
const Error errCutOff = Sentinel("storage: move cut off");

bool cut(const MoveOptions& opts, std::string_view step) { return opts.Cut && opts.Cut(step); }

struct Folder {
  UniqueFd fd;
  std::string path;
};

// The folder `name` of the open folder `to` (known as `to_path`) that a copied folder goes
// into: made fresh, or, where something took the name meanwhile, the next free name beside it.
// Nothing is entered through a link.
Result<Folder> enterFolder(int to, const std::string& to_path, const std::string& name) {
  for (int n = 0; n < kCandidates; ++n) {
    std::string candidate = folderCandidate(name, n);
    std::string path = JoinPath(to_path, candidate);
    if (::mkdirat(to, candidate.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      return Fail(ErrnoError("mkdir", path, errno));
    }
    auto fd = OpenBeneath(to, candidate, O_RDONLY | O_DIRECTORY);
    if (!fd) return Fail(fd.error());
    return Folder{std::move(*fd), std::move(path)};
  }
  return Fail(Errorf("{}: {} in {}", ErrNoFreeName, name, to_path));
}

// Copies the regular file `name` of `from` into `to` as a new file; a name taken there gives the
// copy the next free name, so nothing there is replaced or written through.
Result<void> copyFresh(const Context& ctx, int from, int to, const std::string& name,
                       const std::string& to_path) {
  auto in = OpenBeneath(from, name, O_RDONLY | O_NONBLOCK);
  if (!in) return Fail(in.error());
  struct stat st {};
  // Whatever changed into something other than a file since the folder was read is left out.
  if (::fstat(in->Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  auto out = createUnique(to, to_path, name, {});
  if (!out) return Fail(out.error());
  std::vector<Error> errs;
  if (auto r = copyData(ctx, in->Get(), out->fd.Get(), nullptr); !r) errs.push_back(r.error());
  if (auto r = out->fd.Close(); !r) errs.push_back(r.error());
  if (auto err = Join(std::move(errs))) return Fail(Errorf("copying {}: {}", name, *err));
  return {};
}

// Copies the tree of the open folder `from` into the fresh open folder `to` (known as
// `to_path`), folders before their contents, in name order. No link is followed on either side.
// The shelf mark of the top folder is not copied: the place the copy goes to has its own.
Result<void> copyTree(const Context& ctx, int from, const std::string& from_path, int to,
                      const std::string& to_path, bool top, const MoveOptions& opts) {
  if (auto err = ctx.Err()) return Fail(*err);
  auto entries = readEntries(from, from_path);
  if (!entries) return Fail(entries.error());
  for (const DirEntry& e : *entries) {
    if (auto err = ctx.Err()) return Fail(*err);
    if (top && e.name == kShelfMark) continue;
    if (e.type == DT_DIR) {
      auto sub_from = OpenBeneath(from, e.name, O_RDONLY | O_DIRECTORY);
      if (!sub_from) return Fail(sub_from.error());
      auto sub_to = enterFolder(to, to_path, e.name);
      if (!sub_to) return Fail(sub_to.error());
      if (auto r = copyTree(ctx, sub_from->Get(), JoinPath(from_path, e.name), sub_to->fd.Get(),
                            sub_to->path, false, opts);
          !r) {
        return r;
      }
    } else if (e.type == DT_REG) {
      if (cut(opts, "copy")) return Fail(errCutOff);
      if (auto r = copyFresh(ctx, from, to, e.name, to_path); !r) return r;
    }
  }
  return {};
}

// Moves the tree of the open folder `from` into the open folder `to` (known as `to_path`) by
// renames on one file system: an entry whose name is free there moves whole, a folder meets a
// folder of its name by going into it, and a name that a file or a link holds gives the next
// free name. Nothing there is replaced. What moved is recorded in `made`.
Result<void> mergeTree(const Context& ctx, int from, const std::string& from_path,
                       const std::shared_ptr<const UniqueFd>& to, const std::string& to_path,
                       Made& made, const MoveOptions& opts) {
  auto entries = readEntries(from, from_path);
  if (!entries) return Fail(entries.error());
  for (const DirEntry& e : *entries) {
    if (auto err = ctx.Err()) return Fail(*err);
    if (cut(opts, "merge")) return Fail(errCutOff);
    const bool dir = e.type == DT_DIR;
    bool placed = false;
    for (int n = 0; n < kCandidates && !placed; ++n) {
      std::string candidate = dir ? folderCandidate(e.name, n) : candidateName(e.name, n);
      std::string path = JoinPath(to_path, candidate);
      auto moved = RenameNoReplaceAt(from, e.name, to->Get(), candidate);
      if (moved) {
        made.Add(to, candidate, path);
        placed = true;
      } else if (!Is(moved.error(), ErrExist)) {
        return Fail(moved.error());
      } else if (dir) {
        // A real folder of that name takes the folder's contents.
        auto sub_to = OpenBeneath(to->Get(), candidate, O_RDONLY | O_DIRECTORY);
        if (!sub_to) continue;
        auto sub_from = OpenBeneath(from, e.name, O_RDONLY | O_DIRECTORY);
        if (!sub_from) return Fail(sub_from.error());
        if (auto r =
                mergeTree(ctx, sub_from->Get(), JoinPath(from_path, e.name),
                          std::make_shared<const UniqueFd>(std::move(*sub_to)), path, made, opts);
            !r) {
          return r;
        }
        placed = true;
      }
    }
    if (!placed) return Fail(Errorf("{}: {} in {}", ErrNoFreeName, e.name, to_path));
  }
  return {};
}

}  // namespace

// Whether the entry "storage" of the open folder `root` is a shelf folder Tovik made.
bool isShelf(int root) {
  auto mark = OpenBeneath(root, JoinPath("storage", kShelfMark), O_RDONLY | O_NONBLOCK);
  struct stat st {};
  return mark && ::fstat(mark->Get(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the open folder `dir` holds an entry `name` of any kind (a link included).
bool holds(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<void> writeJournal(const MoveOptions& opts, const moveJournal& journal) {
  if (opts.Journal.empty()) return {};
  if (auto r = WriteFileAtomic(opts.Journal, json::Dump(json::Write(journal)), {.mode = 0600});
      !r) {
    return Fail(Errorf("recording the storage move: {}", r.error()));
  }
  return {};
}

void dropJournal(const MoveOptions& opts) {
  if (opts.Journal.empty()) return;
  if (::unlink(opts.Journal.c_str()) != 0 && errno != ENOENT) {
    opts.Log.Warn("removing the storage move's journal",
                  {Attr("err", ErrnoError("remove", opts.Journal, errno))});
  }
}

// Puts the complete copy `staging` of the new root in place as its "storage": renamed there when
// the name is free, merged into Tovik's own shelf folder when one is there. What a merge moved
// is recorded in `made`.
Result<void> placeCopy(const Context& ctx, const Roots& roots, const std::string& staging,
                       Made& made, const MoveOptions& opts) {
  const std::string staging_path = JoinPath(roots.new_root, staging);
  auto root = std::make_shared<const UniqueFd>(::fcntl(roots.new_fd.Get(), F_DUPFD_CLOEXEC, 0));
  auto renamed = RenameNoReplaceAt(roots.new_fd.Get(), staging, roots.new_fd.Get(), "storage");
  if (renamed) {
    made.Add(root, "storage", roots.new_storage);
    return {};
  }
  if (!Is(renamed.error(), ErrExist)) return Fail(renamed.error());
  // Only Tovik's own shelf folder is merged into; the user's files are never taken in.
  if (!isShelf(roots.new_fd.Get())) {
    return Fail(Errorf("{}: {}", ErrLocationHoldsStorage, roots.new_root));
  }
  auto from = OpenBeneath(roots.new_fd.Get(), staging, O_RDONLY | O_DIRECTORY);
  if (!from) return Fail(from.error());
  auto to = OpenBeneath(roots.new_fd.Get(), "storage", O_RDONLY | O_DIRECTORY);
  if (!to) return Fail(to.error());
  if (auto r = mergeTree(ctx, from->Get(), staging_path,
                         std::make_shared<const UniqueFd>(std::move(*to)), roots.new_storage, made,
                         opts);
      !r) {
    return r;
  }
  // Only emptied folders are left of the copy.
  return RemoveAllAt(roots.new_fd.Get(), staging, staging_path);
}

Result<std::optional<moveJournal>> readJournal(const std::string& path) {
  auto text = ReadFile(path);
  if (!text) {
    if (Is(text.error(), ErrNotExist)) return std::nullopt;
    return Fail(text.error());
  }
  moveJournal journal;
  if (auto r = json::Unmarshal(*text, journal); !r) {
    return Fail(Errorf("reading {}: {}", path, r.error()));
  }
  return journal;
}

namespace {

// The copy's way: the old tree copied into a hidden folder of the new root, which becomes (or is
// merged into) the new "storage" once it is complete; then the new root is committed and the old
// tree removed.
Result<void> moveByCopy(const Context& ctx, const Roots& roots, const MoveOptions& opts) {
  moveJournal journal{.From = roots.old_root,
                      .To = roots.new_root,
                      .Stage = std::string(kCopying),
                      .Staging = std::string(kMoveTempPrefix) + RandomHex(16)};
  if (auto r = writeJournal(opts, journal); !r) return r;
  const std::string staging_path = JoinPath(roots.new_root, journal.Staging);
  auto undo = [&](Error err) -> Result<void> {
    if (Is(err, errCutOff)) return Fail(err);
    std::vector<Error> errs{std::move(err)};
    if (auto r = RemoveAllAt(roots.new_fd.Get(), journal.Staging, staging_path); !r) {
      errs.push_back(Errorf("removing the partial copy: {}", r.error()));
    }
    dropJournal(opts);
    return Fail(*Join(std::move(errs)));
  };
  if (::mkdirat(roots.new_fd.Get(), journal.Staging.c_str(), 0755) != 0) {
    return undo(Errorf("copying storage: {}", ErrnoError("mkdir", staging_path, errno)));
  }
  auto copied = [&]() -> Result<void> {
    auto from = OpenBeneath(roots.old_fd.Get(), "storage", O_RDONLY | O_DIRECTORY);
    if (!from) return Fail(from.error());
    auto to = OpenBeneath(roots.new_fd.Get(), journal.Staging, O_RDONLY | O_DIRECTORY);
    if (!to) return Fail(to.error());
    return copyTree(ctx, from->Get(), roots.old_storage, to->Get(), staging_path, true, opts);
  }();
  if (!copied) return undo(Errorf("copying storage: {}", copied.error()));

  journal.Stage = std::string(kPlacing);
  if (auto r = writeJournal(opts, journal); !r) return undo(r.error());
  if (cut(opts, "place")) return Fail(errCutOff);
  Made made;
  if (auto r = placeCopy(ctx, roots, journal.Staging, made, opts); !r) {
    if (Is(r.error(), errCutOff)) return r;
    // What the merge moved in is the copy's, not the user's: it goes again.
    std::vector<Error> errs{Errorf("copying storage: {}", r.error())};
    if (auto u = made.Undo(); !u)
      errs.push_back(Errorf("removing the partial copy: {}", u.error()));
    return undo(*Join(std::move(errs)));
  }
  if (auto r = markShelf(roots.new_fd.Get(), roots.new_storage); !r) {
    opts.Log.Warn("marking the storage folder", {Attr("err", r.error())});
  }
  if (cut(opts, "commit")) return Fail(errCutOff);
  if (opts.Commit) {
    if (auto r = opts.Commit(); !r) {
      std::vector<Error> errs{r.error()};
      if (auto u = made.Undo(); !u) {
        errs.push_back(Errorf("removing the copy: {}", u.error()));
      }
      dropJournal(opts);
      return Fail(*Join(std::move(errs)));
    }
  }
  if (cut(opts, "remove")) return Fail(errCutOff);
  // Everything is at the new place; a leftover old folder is only clutter.
  if (auto r = RemoveAllAt(roots.old_fd.Get(), "storage", roots.old_storage); !r) {
    opts.Log.Warn("removing old storage", {Attr("err", r.error())});
  }
  if (cut(opts, "done")) return Fail(errCutOff);
  dropJournal(opts);
  return {};
}

// The rename's way, when the new root holds no "storage" yet: one rename, then the commit.
// False when the rename can't be made (another file system, or a "storage" appeared there).
Result<bool> moveByRename(const Roots& roots, const MoveOptions& opts) {
  moveJournal journal{
      .From = roots.old_root, .To = roots.new_root, .Stage = std::string(kRenaming)};
  if (auto r = writeJournal(opts, journal); !r) return Fail(r.error());
  if (cut(opts, "rename")) return Fail(errCutOff);
  auto renamed = RenameNoReplaceAt(roots.old_fd.Get(), "storage", roots.new_fd.Get(), "storage");
  if (!renamed) {
    dropJournal(opts);
    return false;
  }
  if (auto r = markShelf(roots.new_fd.Get(), roots.new_storage); !r) {
    opts.Log.Warn("marking the storage folder", {Attr("err", r.error())});
  }
  if (cut(opts, "commit")) return Fail(errCutOff);
  if (opts.Commit) {
    if (auto r = opts.Commit(); !r) {
      std::vector<Error> errs{r.error()};
      if (auto back =
              RenameNoReplaceAt(roots.new_fd.Get(), "storage", roots.old_fd.Get(), "storage");
          !back) {
        errs.push_back(Errorf("moving storage back: {}", back.error()));
      }
      dropJournal(opts);
      return Fail(*Join(std::move(errs)));
    }
  }
  if (cut(opts, "done")) return Fail(errCutOff);
  dropJournal(opts);
  return true;
}

// A root made absolute and clean; the text the user gave is kept for errors.
Result<std::string> normalRoot(const std::string& root) { return absoluteClean(root); }

// Whether `path` is `dir` or lies inside it, by identity; a failure to tell counts as inside,
// so a move is refused rather than risked.
bool inside(const std::string& path, const std::string& dir) {
  auto r = InsideFolder(path, dir);
  return !r || *r;
}

}  // namespace

// The mark is a hidden file, so it is never listed; it tells a later move that this folder may
// be merged into.
Result<void> markShelf(int root_fd, const std::string& storage_path) {
  auto storage = OpenBeneath(root_fd, "storage", O_RDONLY | O_DIRECTORY);
  if (!storage) return Fail(storage.error());
  auto mark = createFresh(storage->Get(), std::string(kShelfMark));
  if (!mark && !Is(mark.error(), ErrExist)) {
    return Fail(Errorf("marking {}: {}", storage_path, mark.error()));
  }
  return {};
}

Result<void> Relocate(const Context& ctx, const std::string& old_root, const std::string& new_root,
                      const MoveOptions& opts) {
  auto o = normalRoot(old_root);
  if (!o) return Fail(o.error());
  auto n = normalRoot(new_root);
  if (!n) return Fail(n.error());
  if (SameRoot(*o, *n)) return {};
  std::string os = JoinPath(*o, "storage");
  std::string ns = JoinPath(*n, "storage");
  // Judged on what the folders are, so a second path to the same folder (a link, a bind mount)
  // is seen for what it is.
  if (inside(*n, os) || inside(os, ns)) {
    return Fail(Errorf("{}: {}", ErrLocationOverlaps, new_root));
  }
  if (auto r = MakeDirs(new_root); !r) {
    return Fail(Errorf("creating new storage location: {}", r.error()));
  }
  Roots roots{.old_root = *o,
              .old_storage = JoinPath(old_root, "storage"),
              .new_root = *n,
              .new_storage = JoinPath(new_root, "storage")};
  auto commit = [&]() -> Result<void> { return opts.Commit ? opts.Commit() : Result<void>(); };
  // Both roots are the user's and may be links; their storage folders are not followed.
  auto old_fd = OpenFile(old_root, O_RDONLY | O_DIRECTORY);
  if (!old_fd) {
    if (Is(old_fd.error(), ErrNotExist)) return commit();
    return Fail(old_fd.error());
  }
  roots.old_fd = std::move(*old_fd);
  struct stat st {};
  if (::fstatat(roots.old_fd.Get(), "storage", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return commit();
    return Fail(ErrnoError("stat", roots.old_storage, errno));
  }
  if (S_ISLNK(st.st_mode)) {
    return Fail(Errorf("{} is a symbolic link and is not moved", roots.old_storage));
  }
  if (!S_ISDIR(st.st_mode)) return Fail(Errorf("{} is not a folder", roots.old_storage));
  auto new_fd = OpenFile(new_root, O_RDONLY | O_DIRECTORY);
  if (!new_fd) return Fail(Errorf("creating new storage location: {}", new_fd.error()));
  roots.new_fd = std::move(*new_fd);

  if (holds(roots.new_fd.Get(), "storage")) {
    // Only Tovik's own shelf folder is merged into; the user's files are never taken in.
    if (!isShelf(roots.new_fd.Get())) {
      return Fail(Errorf("{}: {}", ErrLocationHoldsStorage, roots.new_root));
    }
  } else {
    auto renamed = moveByRename(roots, opts);
    if (!renamed) return Fail(renamed.error());
    if (*renamed) return {};
  }
  return moveByCopy(ctx, roots, opts);
}

}  // namespace tovik::storage
