// Moving the storage folder to a new storage root. A move never deletes or overwrites anything
// the new location held, and a failed move leaves both trees as they were.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/beneath.hpp"
#include "base/file_tree.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

// A root as the file system sees it: absolute, cleaned, and with its longest existing prefix
// resolved through symbolic links, so overlaps are judged on real folders.
Result<std::string> canonical(const std::string& root) {
  auto path = absoluteClean(root);
  if (!path) return path;
  return CanonicalPath(*path);
}

bool below(std::string_view path, std::string_view dir) { return path != dir && within(path, dir); }

// What a copy made, so that a failed copy can take it away again: each entry in its open
// folder. A folder it made goes with everything in it.
class Made {
 public:
  void Add(int dir, const std::string& name, const std::string& path) {
    entries_.push_back({UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0)), name, path});
  }
  Result<void> Undo() {
    std::vector<Error> errs;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (auto r = RemoveAllAt(it->dir.Get(), it->name, it->path); !r) errs.push_back(r.error());
    }
    entries_.clear();
    if (auto err = Join(std::move(errs))) return Fail(*err);
    return {};
  }

 private:
  struct Entry {
    UniqueFd dir;
    std::string name;
    std::string path;
  };
  std::vector<Entry> entries_;
};

struct Folder {
  UniqueFd fd;
  std::string path;
};

// The folder `name` of the open folder `to` (known as `to_path`) that a copied folder goes
// into: an existing folder is entered (never through a link); where a file or a link holds the
// name, a new folder takes the next free name beside it.
Result<Folder> enterFolder(int to, const std::string& to_path, const std::string& name,
                           Made& made) {
  for (int n = 0; n < kCandidates; ++n) {
    std::string candidate = folderCandidate(name, n);
    std::string path = JoinPath(to_path, candidate);
    bool fresh = ::mkdirat(to, candidate.c_str(), 0755) == 0;
    if (!fresh && errno != EEXIST) return Fail(ErrnoError("mkdir", path, errno));
    if (fresh) made.Add(to, candidate, path);
    auto fd = OpenBeneath(to, candidate, O_RDONLY | O_DIRECTORY);
    if (fd) return Folder{std::move(*fd), std::move(path)};
    if (fresh) return Fail(fd.error());
  }
  return Fail(Errorf("{}: {} in {}", ErrNoFreeName, name, to_path));
}

// Copies the regular file `name` of `from` into `to` as a new file; a name taken there gives the
// copy the next free name, so nothing there is replaced or written through.
Result<void> copyFresh(const Context& ctx, int from, int to, const std::string& name,
                       const std::string& to_path, Made& made) {
  auto in = OpenBeneath(from, name, O_RDONLY | O_NONBLOCK);
  if (!in) return Fail(in.error());
  struct stat st {};
  // Whatever changed into something other than a file since the folder was read is left out.
  if (::fstat(in->Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  auto out = createUnique(to, to_path, name, {});
  if (!out) return Fail(out.error());
  made.Add(to, BaseName(out->path), out->path);
  std::vector<Error> errs;
  if (auto r = copyData(ctx, in->Get(), out->fd.Get(), nullptr); !r) errs.push_back(r.error());
  if (auto r = out->fd.Close(); !r) errs.push_back(r.error());
  if (auto err = Join(std::move(errs))) return Fail(Errorf("copying {}: {}", name, *err));
  return {};
}

// Copies the tree of the open folder `from` into the open folder `to` (known as `to_path`),
// folders before their contents, in name order. No link is followed on either side. The shelf
// mark of the top folder stays the target's own.
Result<void> copyTree(const Context& ctx, int from, const std::string& from_path, int to,
                      const std::string& to_path, bool top, Made& made) {
  if (auto err = ctx.Err()) return Fail(*err);
  auto entries = readEntries(from, from_path);
  if (!entries) return Fail(entries.error());
  for (const DirEntry& e : *entries) {
    if (auto err = ctx.Err()) return Fail(*err);
    if (top && e.name == kShelfMark) continue;
    if (e.type == DT_DIR) {
      auto sub_from = OpenBeneath(from, e.name, O_RDONLY | O_DIRECTORY);
      if (!sub_from) return Fail(sub_from.error());
      auto sub_to = enterFolder(to, to_path, e.name, made);
      if (!sub_to) return Fail(sub_to.error());
      if (auto r = copyTree(ctx, sub_from->Get(), JoinPath(from_path, e.name), sub_to->fd.Get(),
                            sub_to->path, false, made);
          !r) {
        return r;
      }
    } else if (e.type == DT_REG) {
      if (auto r = copyFresh(ctx, from, to, e.name, to_path, made); !r) return r;
    }
  }
  return {};
}

// Whether the entry "storage" of the open folder `root` is a shelf folder Tovik made.
bool isShelf(int root) {
  auto mark = OpenBeneath(root, JoinPath("storage", kShelfMark), O_RDONLY | O_NONBLOCK);
  struct stat st {};
  return mark && ::fstat(mark->Get(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Roots {
  UniqueFd old_fd;
  std::string old_storage;
  UniqueFd new_fd;
  std::string new_root;
  std::string new_storage;
};

// Copies the old storage folder into the new root: into a folder made for it, or into the
// shelf folder that the new root holds already. What the copy made is removed when it fails.
Result<void> copyStorage(const Context& ctx, const Roots& roots, bool into_shelf) {
  Made made;
  if (!into_shelf) {
    if (::mkdirat(roots.new_fd.Get(), "storage", 0755) != 0) {
      return Fail(ErrnoError("mkdir", roots.new_storage, errno));
    }
    made.Add(roots.new_fd.Get(), "storage", roots.new_storage);
  }
  auto copied = [&]() -> Result<void> {
    auto from = OpenBeneath(roots.old_fd.Get(), "storage", O_RDONLY | O_DIRECTORY);
    if (!from) return Fail(from.error());
    auto to = OpenBeneath(roots.new_fd.Get(), "storage", O_RDONLY | O_DIRECTORY);
    if (!to) return Fail(to.error());
    return copyTree(ctx, from->Get(), roots.old_storage, to->Get(), roots.new_storage, true, made);
  }();
  if (copied) return {};
  std::vector<Error> errs{copied.error()};
  if (auto r = made.Undo(); !r) errs.push_back(Errorf("removing the partial copy: {}", r.error()));
  return Fail(Errorf("copying storage: {}", *Join(std::move(errs))));
}

// Moves the old storage folder into the new root; true when it was copied (the old folder
// is still there), false when it was renamed.
Result<bool> moveStorage(const Context& ctx, const Roots& roots) {
  struct stat st {};
  if (::fstatat(roots.new_fd.Get(), "storage", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Fail(ErrnoError("stat", roots.new_storage, errno));
    auto renamed = RenameNoReplaceAt(roots.old_fd.Get(), "storage", roots.new_fd.Get(), "storage");
    if (renamed) return false;
    // Something took the name meanwhile: judged below like anything found there.
    if (!Is(renamed.error(), ErrExist)) {
      // Another file system: copy.
      if (auto r = copyStorage(ctx, roots, false); !r) return Fail(r.error());
      return true;
    }
  }
  // Only Tovik's own shelf folder is merged into; the user's files are never taken in.
  if (!isShelf(roots.new_fd.Get())) {
    return Fail(Errorf("{}: {}", ErrLocationHoldsStorage, roots.new_root));
  }
  if (auto r = copyStorage(ctx, roots, true); !r) return Fail(r.error());
  return true;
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

bool SameRoot(const std::string& a, const std::string& b) {
  auto x = absoluteClean(a);
  auto y = absoluteClean(b);
  return x && y && *x == *y;
}

Result<void> Relocate(const Context& ctx, const std::string& old_root, const std::string& new_root,
                      const Logger& log) {
  auto o = canonical(old_root);
  if (!o) return Fail(o.error());
  auto n = canonical(new_root);
  if (!n) return Fail(n.error());
  if (*o == *n) return {};
  std::string os = JoinPath(*o, "storage");
  std::string ns = JoinPath(*n, "storage");
  if (*n == os || below(*n, os) || below(ns, os) || below(os, ns)) {
    return Fail(Errorf("{}: {}", ErrLocationOverlaps, new_root));
  }
  if (auto r = MakeDirs(new_root); !r) {
    return Fail(Errorf("creating new storage location: {}", r.error()));
  }
  Roots roots{.old_storage = JoinPath(old_root, "storage"),
              .new_root = new_root,
              .new_storage = JoinPath(new_root, "storage")};
  // Both roots are the user's and may be links; their storage folders are not followed.
  auto old_fd = OpenFile(old_root, O_RDONLY | O_DIRECTORY);
  if (!old_fd) {
    if (Is(old_fd.error(), ErrNotExist)) return {};
    return Fail(old_fd.error());
  }
  roots.old_fd = std::move(*old_fd);
  struct stat st {};
  if (::fstatat(roots.old_fd.Get(), "storage", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return Fail(ErrnoError("stat", roots.old_storage, errno));
  }
  if (S_ISLNK(st.st_mode)) {
    return Fail(Errorf("{} is a symbolic link and is not moved", roots.old_storage));
  }
  if (!S_ISDIR(st.st_mode)) return Fail(Errorf("{} is not a folder", roots.old_storage));
  auto new_fd = OpenFile(new_root, O_RDONLY | O_DIRECTORY);
  if (!new_fd) return Fail(Errorf("creating new storage location: {}", new_fd.error()));
  roots.new_fd = std::move(*new_fd);

  auto copied = moveStorage(ctx, roots);
  if (!copied) return Fail(copied.error());
  if (auto r = markShelf(roots.new_fd.Get(), roots.new_storage); !r) {
    log.Warn("marking the storage folder", {Attr("err", r.error())});
  }
  if (*copied) {
    // Everything is at the new place; a leftover old folder is only clutter.
    if (auto r = RemoveAllAt(roots.old_fd.Get(), "storage", roots.old_storage); !r) {
      log.Warn("removing old storage", {Attr("err", r.error())});
    }
  }
  return {};
}

// Beside relocation because it judges overlap with the storage the same way, on real folders.
Result<void> Store::CheckOutFolder(const std::string& out_folder,
                                   const std::string& data_dir) const {
  auto target = canonical(out_folder);
  if (!target) return Fail(target.error());
  std::string root = Root();
  for (const std::string& own :
       {JoinPath(root, "storage"), JoinPath(root, ".thumbnails"), data_dir}) {
    if (own.empty()) continue;
    auto dir = canonical(own);
    if (!dir) return Fail(dir.error());
    if (within(*target, *dir)) return Fail(ErrTargetInOwnFolders);
  }
  return {};
}

}  // namespace tovik::storage
