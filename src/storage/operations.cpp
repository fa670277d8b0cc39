// Imports, renames, copies and moves out, and folder renames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/folder_identity.hpp"
#include "base/unicode.hpp"
#include "domain/extensions.hpp"
#include "imaging/bmp_bytes.hpp"
#include "imaging/imaging.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

// Whether the open folder `dir` holds an entry `name` of any kind (a link included).
bool exists(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The outside target of a copy or move: the outside folder joined with the file's name. The
// source itself, reached through a second path (a link, a bind mount), is no target.
Result<std::string> exportTarget(const std::string& source, const std::string& out_folder) {
  std::string target = JoinPath(out_folder, BaseName(source));
  if (cleanPath(source) == cleanPath(target)) return Fail(ErrSameFile);
  auto a = IdentityOf(source);
  auto b = IdentityOf(target);
  if (a && b && *a == *b) return Fail(ErrSameFile);
  return target;
}

}  // namespace

Result<std::string> Store::claim(const Context& ctx, int from_fd, const std::string& from,
                                 int dir_fd, const std::string& dir, const std::string& name) {
  for (int n = 0; n < kCandidates; ++n) {
    std::string candidate = candidateName(name, n);
    if (exists(dir_fd, candidate)) continue;
    std::string path = JoinPath(dir, candidate);
    ignore(path);
    auto r =
        renameRetrying(ctx, [&] { return RenameNoReplaceAt(from_fd, from, dir_fd, candidate); });
    if (r) return path;
    if (!Is(r.error(), ErrExist)) return Fail(r.error());
  }
  return Fail(Errorf("{}: {} in {}", ErrNoFreeName, name, dir));
}

Result<domain::StoredFile> Store::Import(const Context& ctx, const std::string& source,
                                         const std::string& folder, const Progress& progress) {
  writeGuard writing(writes_);
  std::string name = BaseName(source);
  if (auto valid = ValidName(name); !valid) {
    // Names other systems allow (a colon, a question mark, bytes that are no UTF-8) are stored
    // with "_" in their place, and so is a leading dot, which would hide the file from the shelf.
    std::string replaced = replaceReserved(name);
    if (replaced.starts_with('.')) replaced[0] = '_';
    if (replaced == name || !ValidName(replaced)) return Fail(valid.error());
    name = std::move(replaced);
  }
  auto dir = FolderPath(folder);
  if (!dir) return Fail(dir.error());
  auto src = openSource(source);
  if (!src) return Fail(src.error());

  std::string ext = domain::Extension(name);
  if (ext == "bmp") {
    // The header says how large the image is before the whole file is read into memory.
    std::string head(kHeaderBytes, '\0');
    ssize_t got = ::pread(src->fd.Get(), head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    auto dims = imaging::Size(head);
    if (!dims) return Fail(Errorf("{}: {}: {}", ErrInvalidImage, name, dims.error()));
    if (dims->width > imaging::kMaxSide || dims->height > imaging::kMaxSide ||
        dims->width * dims->height > imaging::kMaxPixels) {
      return Fail(
          Errorf("{}: {}: {}x{} pixels", ErrImageTooLarge, name, dims->width, dims->height));
    }
    // Only the bytes the image can take are read; a file far larger is not that image.
    auto needs = imaging::BMPFileBytes(head);
    if (!needs) return Fail(Errorf("{}: {}: {}", ErrInvalidImage, name, needs.error()));
    const int64_t most = static_cast<int64_t>(*needs) + kBMPSlack;
    if (src->st.st_size > most) {
      return Fail(Errorf("{}: {}: {} bytes, more than a {}x{} image takes", ErrInvalidImage, name,
                         src->st.st_size, dims->width, dims->height));
    }
    std::string data = std::move(head);
    char buf[65536];
    for (auto offset = static_cast<off_t>(data.size()); offset < most;) {
      ssize_t n = ::pread(src->fd.Get(), buf,
                          std::min<size_t>(sizeof buf, static_cast<size_t>(most - offset)), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        return Fail(Errorf("reading import source: {}", ErrnoError("read", source, errno)));
      }
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
      offset += n;
    }
    if (progress) progress(static_cast<int64_t>(data.size()));
    return Save({.Data = std::move(data), .Filename = name, .Extension = ext, .Folder = folder});
  }
  int64_t width = 0, height = 0;
  if (domain::IsImage(name)) {
    auto dims = imaging::SizeOf(imaging::FileReader(src->fd.Get()));
    if (dims) {
      width = dims->width;
      height = dims->height;
    } else if (ext == "png") {
      return Fail(Errorf("{}: {}: {}", ErrInvalidImage, name, dims.error()));
    }
  }

  auto dir_fd = makeFolder(*dir, Make::kAnnounced);
  if (!dir_fd) return Fail(Errorf("creating folder: {}", dir_fd.error()));
  // The source stays where it is: the copy is not synced.
  std::string temp = tempName();
  auto file = writeNew(ctx, dir_fd->Get(), *dir, name, folder,
                       copyInto(ctx, *src, BaseName(source), temp, progress),
                       {.flush = false, .temp_name = temp}, "imported");
  if (!file) return file;
  file->Width = width;
  file->Height = height;
  return file;
}

Result<domain::StoredFileRename> Store::Rename(const Context& ctx, const domain::StoredFile& file,
                                               const std::string& new_name) {
  writeGuard writing(writes_);
  if (auto r = ValidName(new_name); !r) return Fail(r.error());
  auto abs = AbsPath(file);
  if (!abs) return Fail(abs.error());
  // Records name regular files: a folder or a link in the record's place is never renamed.
  auto p = placeFile(*abs);
  if (!p) return Fail(Errorf("renaming: {}", p.error()));
  auto renamed = [&](const std::string& path) {
    domain::StoredFileRename out{.From = StoredPath(*abs), .File = file};
    out.File.Name = BaseName(path);
    out.File.Path = StoredPath(path);
    out.File.ThumbnailPath.clear();
    return out;
  };
  if (new_name == file.Name) return renamed(*abs);

  const int dir = p->dir.Get();
  std::string dir_path = DirName(*abs);
  auto moved = [&](const std::string& path) {
    if (opts_.Thumbnails) opts_.Thumbnails->Move(*abs, path);
    return renamed(path);
  };
  if (EqualFold(new_name, file.Name)) {
    // Where the file system ignores letter case, the new name already answers with this very
    // file; only then is an in-place rename safe.
    std::string target = JoinPath(dir_path, new_name);
    struct stat other {};
    if (::fstatat(dir, new_name.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
        other.st_dev == p->st.st_dev && other.st_ino == p->st.st_ino) {
      ignore(*abs);
      ignore(target);
      if (::renameat(dir, p->name.c_str(), dir, new_name.c_str()) != 0) {
        return Fail(Errorf("renaming: {}",
                           ErrnoError("rename", fmt::format("{} {}", *abs, target), errno)));
      }
      return moved(target);
    }
  }
  for (int n = 0; n < kCandidates; ++n) {
    std::string candidate = candidateName(new_name, n);
    if (exists(dir, candidate)) continue;
    std::string path = JoinPath(dir_path, candidate);
    ignore(*abs);
    ignore(path);
    auto r = renameRetrying(ctx, [&] { return RenameNoReplaceAt(dir, p->name, dir, candidate); });
    if (r) return moved(path);
    if (!Is(r.error(), ErrExist)) return Fail(Errorf("renaming: {}", r.error()));
  }
  return Fail(Errorf("{}: {} in {}", ErrNoFreeName, new_name, dir_path));
}

Result<std::string> Store::CopyTo(const Context& ctx, const std::string& source,
                                  const std::string& out_folder, const Progress& progress,
                                  const Placed* placed) {
  // The original stays on the shelf: a copy is not synced, so a batch to a slow disk doesn't
  // wait for each file to reach it.
  return copyOut(ctx, source, out_folder, progress, placed, /*durable=*/false);
}

Result<std::string> Store::copyOut(const Context& ctx, const std::string& source,
                                   const std::string& out_folder, const Progress& progress,
                                   const Placed* placed, bool durable) {
  auto target = exportTarget(source, out_folder);
  if (!target) return target;
  auto src = asSource(openBeneath(source, O_RDONLY | O_NONBLOCK), source);
  if (!src) return Fail(src.error());
  // The outside folder is the user's choice and is taken as given.
  auto out = OpenFile(out_folder, O_RDONLY | O_DIRECTORY);
  if (!out) return Fail(Errorf("creating temp file: {}", out.error()));
  const std::string temp = tempName();
  std::string copied = *target;
  AtomicWriteOptions options{.flush = durable, .temp_name = temp};
  if (placed != nullptr && placed->contains(*target)) {
    // A file this batch placed holds the name: the copy takes the next free one beside it.
    options.place = [&](const std::string& from) -> Result<void> {
      auto claimed = claim(ctx, out->Get(), from, out->Get(), out_folder, BaseName(source));
      if (!claimed) return Fail(claimed.error());
      copied = std::move(*claimed);
      return {};
    };
  }
  auto written =
      WriteFileAtomicAt(out->Get(), out_folder, BaseName(*target),
                        copyInto(ctx, *src, BaseName(source), temp, progress), std::move(options));
  if (!written && Is(written.error(), ErrAtomicRename)) {
    return Fail(Errorf("placing copy: {}", written.error()));
  }
  if (!written) return Fail(tempError(written.error()));
  return copied;
}

MoveResult Store::MoveTo(const Context& ctx, const std::string& source,
                         const std::string& out_folder, const std::string& thumbnail_path,
                         const Progress& progress, const Placed* placed) {
  writeGuard writing(writes_);
  auto target = exportTarget(source, out_folder);
  if (!target) return {.Err = target.error()};
  auto p = placeFile(source);
  if (!p) return {.Err = Errorf("moving: {}", p.error())};
  forget(source, thumbnail_path);
  ignore(source);
  if (placed != nullptr && placed->contains(*target)) {
    // A file this batch placed already holds the name: take the next free one beside it.
    if (auto out = OpenFile(out_folder, O_RDONLY | O_DIRECTORY); out) {
      auto moved = claim(ctx, p->dir.Get(), p->name, out->Get(), out_folder, BaseName(source));
      if (moved) {
        if (progress) progress(p->st.st_size);
        return {.Path = *moved};
      }
    }
  } else if (::renameat(p->dir.Get(), p->name.c_str(), AT_FDCWD, target->c_str()) == 0) {
    if (progress) progress(p->st.st_size);
    return {.Path = *target};
  }
  // Another file system, or a target that can't be replaced: copy, then delete the original. The
  // copy is synced first, or a crash could take both.
  auto copied = copyOut(ctx, source, out_folder, progress, placed, /*durable=*/true);
  if (!copied) return {.Err = copied.error()};
  if (::unlinkat(p->dir.Get(), p->name.c_str(), 0) != 0) {
    return {.Path = *copied,
            .Err = Errorf("deleting moved file: {}", ErrnoError("remove", source, errno))};
  }
  return {.Path = *copied};
}

Result<std::string> Store::RenameFolder(const std::string& old_name, const std::string& new_name) {
  writeGuard writing(writes_);
  if (auto r = ValidName(new_name); !r) return Fail(r.error());
  if (auto r = ValidFolder(new_name); !r) return Fail(r.error());
  if (auto r = ValidFolder(old_name); !r) return Fail(r.error());
  if (new_name == old_name) {
    return Fail(Errorf("{}: {} is unchanged", ErrInvalidName, Quote(new_name)));
  }
  // "" would name the storage folder itself.
  if (old_name.empty()) return Fail(Errorf("{}: {}", ErrFolderNotFound, Quote(old_name)));
  auto old_path = Resolve({"storage", old_name});
  if (!old_path) return Fail(old_path.error());
  auto from = place(*old_path);
  if (!from && Is(from.error(), ErrNotExist)) {
    return Fail(Errorf("{}: {}", ErrFolderNotFound, Quote(old_name)));
  }
  if (!from) return Fail(from.error());
  struct stat st {};
  if (::fstatat(from->dir.Get(), from->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Fail(Errorf("{}: {}", ErrFolderNotFound, Quote(old_name)));
    return Fail(ErrnoError("stat", *old_path, errno));
  }
  // A link in a folder's place is no shelf folder.
  if (!S_ISDIR(st.st_mode)) return Fail(Errorf("{}: {}", ErrFolderNotFound, Quote(old_name)));
  for (int n = 0; n < kCandidates; ++n) {
    std::string candidate = folderCandidate(new_name, n);
    auto path = Resolve({"storage", candidate});
    if (!path) return Fail(path.error());
    auto to = place(*path);
    if (!to) return Fail(Errorf("checking {}: {}", *path, to.error()));
    struct stat other {};
    if (::fstatat(to->dir.Get(), to->name.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) {
      return Fail(Errorf("checking {}: {}", *path, ErrnoError("lstat", *path, errno)));
    }
    ignore(*old_path);
    ignore(*path);
    auto r = RenameNoReplaceAt(from->dir.Get(), from->name, to->dir.Get(), to->name);
    if (r) return candidate;
    // Someone took the name meanwhile.
    if (Is(r.error(), ErrExist)) continue;
    return Fail(Errorf("renaming folder: {}", r.error()));
  }
  return Fail(Errorf("{}: {}", ErrNoFreeName, new_name));
}

}  // namespace tovik::storage
