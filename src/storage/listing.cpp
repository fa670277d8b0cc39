// Records from files on disk, the metadata cache, and listings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_tree.hpp"
#include "domain/extensions.hpp"
#include "imaging/imaging.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

// One read of at most `limit` bytes from the start of the file.
std::string readHead(int dir_fd, const std::string& at_path, size_t limit) {
  int fd = ::openat(dir_fd, at_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  UniqueFd owner(fd);
  std::string buf(limit, '\0');
  ssize_t n;
  do {
    n = ::read(fd, buf.data(), limit);
  } while (n < 0 && errno == EINTR);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Result<domain::StoredFile> Store::entry(int dir_fd, const std::string& at_path,
                                        const std::string& abs, const std::string& folder,
                                        const std::string& name, MetaMap* fresh) {
  struct statx sx {};
  if (::statx(dir_fd, at_path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return Fail(ErrnoError("stat", abs, errno));
  }
  const timespec mod_time{static_cast<time_t>(sx.stx_mtime.tv_sec),
                          static_cast<long>(sx.stx_mtime.tv_nsec)};
  const auto size = static_cast<int64_t>(sx.stx_size);

  EntryMeta meta;
  bool cached = false;
  {
    std::lock_guard lock(mu_);
    if (auto it = meta_.find(abs);
        it != meta_.end() && sameTime(it->second.modTime, mod_time) && it->second.size == size) {
      meta = it->second;
      cached = true;
    }
  }
  if (!cached) {
    meta = EntryMeta{.modTime = mod_time, .size = size};
    std::string ext = domain::Extension(name);
    if (domain::IsImage(name)) {
      if (auto dims = imaging::Size(readHead(dir_fd, at_path, kHeaderBytes))) {
        meta.width = dims->width;
        meta.height = dims->height;
      }
    } else if (ext == "url") {
      meta.url = ShortcutURL(readHead(dir_fd, at_path, kLinkBytes));
    }
  }
  if (fresh != nullptr) {
    fresh->insert_or_assign(abs, meta);
  } else if (!cached) {
    std::lock_guard lock(mu_);
    meta_[abs] = meta;
  }

  domain::StoredFile file;
  file.Name = name;
  file.Path = folder == "." ? "storage/" + name : "storage/" + folder + "/" + name;
  file.Size = size;
  file.Width = meta.width;
  file.Height = meta.height;
  file.Folder = folder;
  file.CreatedAt = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  file.URL = std::move(meta.url);
  return file;
}

Result<void> Store::walk(const Context& ctx, const std::string& dir, const std::string& rel,
                         MetaMap* fresh, std::vector<domain::StoredFile>& out) {
  auto fd = OpenFile(dir, O_RDONLY | O_DIRECTORY);
  if (!fd) return Fail(Errorf("reading {}: {}", dir, fd.error()));
  auto entries = readEntries(fd->Get(), dir);
  if (!entries) return Fail(Errorf("reading {}: {}", dir, entries.error()));
  const std::string folder = rel.empty() ? "." : rel;
  for (const DirEntry& e : *entries) {
    if (auto err = ctx.Err()) return Fail(*err);
    if (e.name.starts_with('.')) continue;
    std::string abs = JoinPath(dir, e.name);
    if (e.type == DT_DIR) {
      if (e.name == "storage") continue;
      if (auto r = walk(ctx, abs, rel.empty() ? e.name : rel + "/" + e.name, fresh, out); !r) {
        if (ctx.Done()) return r;
        opts_.Log.Warn("skipping unreadable storage folder",
                       {Attr("path", abs), Attr("err", r.error())});
      }
    } else if (e.type == DT_REG) {
      auto file = entry(fd->Get(), e.name, abs, folder, e.name, fresh);
      if (file) {
        out.push_back(std::move(*file));
      } else if (!Is(file.error(), ErrNotExist)) {
        opts_.Log.Warn("skipping unreadable storage entry",
                       {Attr("path", abs), Attr("err", file.error())});
      }
    }
  }
  return {};
}

Result<std::vector<domain::StoredFile>> Store::List(const Context& ctx) {
  writeGuard writing(writes_);
  auto storage = Resolve({"storage"});
  if (!storage) return Fail(storage.error());
  if (auto r = MakeDirs(*storage); !r) return Fail(Errorf("creating storage: {}", r.error()));
  auto entries = readDir(*storage);
  if (!entries) return Fail(Errorf("reading storage: {}", entries.error()));
  bool has_folder = std::ranges::any_of(
      *entries, [](const DirEntry& e) { return e.type == DT_DIR && e.name != "storage"; });
  if (!has_folder) {
    std::string dir = JoinPath(*storage, kDefaultFolder);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(Errorf("creating default folder: {}", ErrnoError("mkdir", dir, errno)));
    }
  }
  // The last listing's size is the best guess at this one's.
  MetaMap fresh;
  std::vector<domain::StoredFile> out;
  {
    std::lock_guard lock(mu_);
    fresh.reserve(meta_.size());
    out.reserve(meta_.size());
  }
  if (auto r = walk(ctx, *storage, "", &fresh, out); !r) return Fail(r.error());
  {
    std::lock_guard lock(mu_);
    meta_.swap(fresh);
  }
  return out;
}

Result<std::vector<domain::StoredFile>> Store::ListFolder(const Context& ctx,
                                                          const std::string& folder) {
  auto dir = Resolve({"storage", folder});
  if (!dir) return Fail(dir.error());
  std::vector<domain::StoredFile> out;
  struct stat st {};
  if (::stat(dir->c_str(), &st) != 0 && errno == ENOENT) return out;
  if (auto r = walk(ctx, *dir, relativeToStorage(*dir).value_or(""), nullptr, out); !r) {
    return Fail(r.error());
  }
  return out;
}

Result<domain::StoredFile> Store::Stat(const domain::StoredFile& file) {
  auto abs = AbsPath(file);
  if (!abs) return Fail(abs.error());
  auto rel = relativeToStorage(*abs);
  if (!rel || rel->empty()) return Fail(Errorf("{}: {}", ErrOutsideRoot, *abs));
  return entry(AT_FDCWD, *abs, *abs, DirName(*rel), BaseName(*rel), nullptr);
}

Result<std::vector<std::string>> Store::Folders() const {
  auto storage = Resolve({"storage"});
  if (!storage) return Fail(storage.error());
  std::vector<std::string> names;
  auto entries = readDir(*storage);
  if (!entries) {
    if (Is(entries.error(), ErrNotExist)) return names;
    return Fail(Errorf("reading storage: {}", entries.error()));
  }
  for (const DirEntry& e : *entries) {
    if (e.type == DT_DIR && !e.name.starts_with('.') && e.name != "storage") {
      names.push_back(e.name);
    }
  }
  return names;
}

}  // namespace tovik::storage
