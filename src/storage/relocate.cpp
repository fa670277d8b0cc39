// Moving the storage folder to a new storage root.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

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

Result<void> copyReplacing(const Context& ctx, const std::string& from, const std::string& to) {
  auto in = OpenFile(from, O_RDONLY);
  if (!in) return Fail(in.error());
  auto out = OpenFile(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!out) return Fail(out.error());
  std::vector<Error> errs;
  if (auto r = copyData(ctx, in->Get(), out->Get(), nullptr); !r) errs.push_back(r.error());
  if (auto r = out->Close(); !r) errs.push_back(r.error());
  if (auto err = Join(std::move(errs))) return Fail(Errorf("copying {}: {}", BaseName(from), *err));
  return {};
}

// Copies the tree `from` over `to`, folders before their contents, in name order.
Result<void> copyTree(const Context& ctx, const std::string& from, const std::string& to) {
  if (auto err = ctx.Err()) return Fail(*err);
  if (auto r = MakeDirs(to); !r) return r;
  auto entries = readDir(from);
  if (!entries) return Fail(entries.error());
  for (const DirEntry& e : *entries) {
    if (auto err = ctx.Err()) return Fail(*err);
    std::string src = JoinPath(from, e.name);
    std::string dst = JoinPath(to, e.name);
    if (e.type == DT_DIR) {
      if (auto r = copyTree(ctx, src, dst); !r) return r;
    } else if (e.type == DT_REG) {
      if (auto r = copyReplacing(ctx, src, dst); !r) return r;
    }
  }
  return {};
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
    if (auto r = copyTree(ctx, old_storage, new_storage); !r) {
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

}  // namespace tovik::storage
