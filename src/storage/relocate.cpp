// Moving the storage folder to a new storage root.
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

// Removes the entry `name` of the open folder `dir`, whatever it is: a link goes by itself.
Result<void> removeEntry(int dir, const std::string& name, const std::string& path) {
  if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return RemoveAllAt(dir, name, path);
}

// The folder `name` of the open folder `dir`, entered without following a link; whatever else
// stands in its place is removed first.
Result<UniqueFd> enterFolder(int dir, const std::string& name, const std::string& path) {
  auto fd = OpenBeneath(dir, name, O_RDONLY | O_DIRECTORY);
  if (fd) return fd;
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(fd.error());
    if (auto r = removeEntry(dir, name, path); !r) return Fail(r.error());
  }
  return MakeDirsBeneath(dir, name);
}

// Copies the regular file `name` of `from` into `to` as a new file; an entry of that name there
// (a link included) is removed first, so nothing outside is ever written through it.
Result<void> copyFresh(const Context& ctx, int from, int to, const std::string& name,
                       const std::string& to_path) {
  auto in = OpenBeneath(from, name, O_RDONLY | O_NONBLOCK);
  if (!in) return Fail(in.error());
  struct stat st {};
  // Whatever changed into something other than a file since the folder was read is left out.
  if (::fstat(in->Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (auto r = removeEntry(to, name, to_path); !r) return r;
  auto out = createFresh(to, name, 0666);
  if (!out) return Fail(out.error());
  std::vector<Error> errs;
  if (auto r = copyData(ctx, in->Get(), out->Get(), nullptr); !r) errs.push_back(r.error());
  if (auto r = out->Close(); !r) errs.push_back(r.error());
  if (auto err = Join(std::move(errs))) return Fail(Errorf("copying {}: {}", name, *err));
  return {};
}

// Copies the tree of the open folder `from` over the open folder `to` (known as `to_path`),
// folders before their contents, in name order. No link is followed on either side.
Result<void> copyTree(const Context& ctx, int from, const std::string& from_path, int to,
                      const std::string& to_path) {
  if (auto err = ctx.Err()) return Fail(*err);
  auto entries = readEntries(from, from_path);
  if (!entries) return Fail(entries.error());
  for (const DirEntry& e : *entries) {
    if (auto err = ctx.Err()) return Fail(*err);
    std::string src = JoinPath(from_path, e.name);
    std::string dst = JoinPath(to_path, e.name);
    if (e.type == DT_DIR) {
      auto sub_from = OpenBeneath(from, e.name, O_RDONLY | O_DIRECTORY);
      if (!sub_from) return Fail(sub_from.error());
      auto sub_to = enterFolder(to, e.name, dst);
      if (!sub_to) return Fail(sub_to.error());
      if (auto r = copyTree(ctx, sub_from->Get(), src, sub_to->Get(), dst); !r) return r;
    } else if (e.type == DT_REG) {
      if (auto r = copyFresh(ctx, from, to, e.name, dst); !r) return r;
    }
  }
  return {};
}

// Copies the storage folder of `old_root` over that of `new_root`.
Result<void> copyStorage(const Context& ctx, const std::string& old_root,
                         const std::string& new_root) {
  // Both roots are the user's and may be links; their storage folders are not followed.
  auto old_fd = OpenFile(old_root, O_RDONLY | O_DIRECTORY);
  if (!old_fd) return Fail(old_fd.error());
  auto from = OpenBeneath(old_fd->Get(), "storage", O_RDONLY | O_DIRECTORY);
  if (!from) return Fail(from.error());
  auto new_fd = OpenFile(new_root, O_RDONLY | O_DIRECTORY);
  if (!new_fd) return Fail(new_fd.error());
  std::string new_storage = JoinPath(new_root, "storage");
  auto to = enterFolder(new_fd->Get(), "storage", new_storage);
  if (!to) return Fail(to.error());
  return copyTree(ctx, from->Get(), JoinPath(old_root, "storage"), to->Get(), new_storage);
}

}  // namespace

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
  std::string old_storage = JoinPath(old_root, "storage");
  std::string new_storage = JoinPath(new_root, "storage");
  struct stat st {};
  if (::lstat(old_storage.c_str(), &st) != 0 && errno == ENOENT) return {};
  if (::rename(old_storage.c_str(), new_storage.c_str()) != 0) {
    // Another file system, or a storage folder already there: copy over it.
    if (auto r = copyStorage(ctx, old_root, new_root); !r) {
      return Fail(Errorf("copying storage: {}", r.error()));
    }
    // Everything is at the new place; a leftover old folder is only clutter.
    if (auto r = RemoveAll(old_storage); !r) {
      log.Warn("removing old storage", {Attr("err", r.error())});
    }
  }
  if (auto r = RemoveAll(JoinPath(new_storage, "storage")); !r) {
    return Fail(Errorf("removing nested storage folder: {}", r.error()));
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
