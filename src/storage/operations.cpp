// Imports, renames, copies and moves out, and folder renames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_tree.hpp"
#include "base/unicode.hpp"
#include "domain/extensions.hpp"
#include "imaging/imaging.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The outside target of a copy or move: the outside folder joined with the file's name.
Result<std::string> exportTarget(const std::string& source, const std::string& out_folder) {
  std::string target = JoinPath(out_folder, BaseName(source));
  if (cleanPath(source) == cleanPath(target)) return Fail(ErrSameFile);
  return target;
}

}  // namespace

Result<std::string> Store::claim(const Context& ctx, const std::string& temp,
                                 const std::string& folder, const std::string& name) {
  for (int n = 0; n < kCandidates; ++n) {
    std::string path = JoinPath(folder, candidateName(name, n));
    if (exists(path)) continue;
    ignore(path);
    auto r = renameRetrying(ctx, [&] { return RenameNoReplace(temp, path); });
    if (r) return path;
    if (!Is(r.error(), ErrExist)) return Fail(r.error());
  }
  return Fail(Errorf("{}: {} in {}", ErrNoFreeName, name, folder));
}

Result<domain::StoredFile> Store::Import(const Context& ctx, const std::string& source,
                                         const std::string& folder, const Progress& progress) {
  writeGuard writing(writes_);
  std::string name = BaseName(source);
  if (auto valid = ValidName(name); !valid) {
    // Names other systems allow (a colon, a question mark) are stored with "_" in their place.
    std::string replaced = replaceReserved(name);
    if (replaced == name || !ValidName(replaced)) return Fail(valid.error());
    name = std::move(replaced);
  }
  auto src = openSource(source);
  if (!src) return Fail(src.error());

  std::string ext = domain::Extension(name);
  if (ext == "bmp") {
    std::string data;
    char buf[65536];
    for (off_t offset = 0;;) {
      ssize_t n = ::pread(src->fd.Get(), buf, sizeof buf, offset);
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
    std::string head(kHeaderBytes, '\0');
    ssize_t n = ::pread(src->fd.Get(), head.data(), head.size(), 0);
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    auto dims = imaging::Size(head);
    if (dims) {
      width = dims->width;
      height = dims->height;
    } else if (ext == "png") {
      return Fail(Errorf("{}: {}: {}", ErrInvalidImage, name, dims.error()));
    }
  }

  auto dir = FolderPath(folder);
  if (!dir) return Fail(dir.error());
  if (auto r = MakeDirs(*dir); !r) return Fail(Errorf("creating folder: {}", r.error()));
  std::string temp = tempName(*dir);
  if (auto r = copyFile(ctx, *src, BaseName(source), temp, progress); !r) {
    ::unlink(temp.c_str());
    return Fail(r.error());
  }
  auto file = claimFile(ctx, temp, *dir, name, folder, "imported");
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
  struct stat st {};
  if (::stat(abs->c_str(), &st) != 0) {
    return Fail(Errorf("renaming: {}", ErrnoError("stat", *abs, errno)));
  }
  auto renamed = [&](const std::string& path) {
    domain::StoredFileRename out{.From = StoredPath(*abs), .File = file};
    out.File.Name = BaseName(path);
    out.File.Path = StoredPath(path);
    out.File.ThumbnailPath.clear();
    return out;
  };
  if (new_name == file.Name) return renamed(*abs);

  std::string dir = DirName(*abs);
  auto moved = [&](const std::string& path) {
    if (opts_.Thumbnails) opts_.Thumbnails->Move(*abs, path);
    return renamed(path);
  };
  if (EqualFold(new_name, file.Name)) {
    // Where the file system ignores letter case, the new name already answers with this very
    // file; only then is an in-place rename safe.
    std::string target = JoinPath(dir, new_name);
    struct stat other {};
    if (::lstat(target.c_str(), &other) == 0 && other.st_dev == st.st_dev &&
        other.st_ino == st.st_ino) {
      ignore(*abs);
      ignore(target);
      if (::rename(abs->c_str(), target.c_str()) != 0) {
        return Fail(Errorf("renaming: {}",
                           ErrnoError("rename", fmt::format("{} {}", *abs, target), errno)));
      }
      return moved(target);
    }
  }
  for (int n = 0; n < kCandidates; ++n) {
    std::string path = JoinPath(dir, candidateName(new_name, n));
    if (exists(path)) continue;
    ignore(*abs);
    ignore(path);
    auto r = renameRetrying(ctx, [&] { return RenameNoReplace(*abs, path); });
    if (r) return moved(path);
    if (!Is(r.error(), ErrExist)) return Fail(Errorf("renaming: {}", r.error()));
  }
  return Fail(Errorf("{}: {} in {}", ErrNoFreeName, new_name, dir));
}

Result<std::string> Store::CopyTo(const Context& ctx, const std::string& source,
                                  const std::string& out_folder, const Progress& progress) {
  auto target = exportTarget(source, out_folder);
  if (!target) return target;
  auto src = openSource(source);
  if (!src) return Fail(src.error());
  std::string temp = tempName(out_folder);
  if (auto r = copyFile(ctx, *src, BaseName(source), temp, progress); !r) {
    ::unlink(temp.c_str());
    return Fail(r.error());
  }
  if (::rename(temp.c_str(), target->c_str()) != 0) {
    Error err = ErrnoError("rename", fmt::format("{} {}", temp, *target), errno);
    ::unlink(temp.c_str());
    return Fail(Errorf("placing copy: {}", err));
  }
  return target;
}

MoveResult Store::MoveTo(const Context& ctx, const std::string& source,
                         const std::string& out_folder, const std::string& thumbnail_path,
                         const Progress& progress) {
  writeGuard writing(writes_);
  auto target = exportTarget(source, out_folder);
  if (!target) return {.Err = target.error()};
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    return {.Err = Errorf("moving: {}", ErrnoError("stat", source, errno))};
  }
  forget(source, thumbnail_path);
  ignore(source);
  if (::rename(source.c_str(), target->c_str()) == 0) {
    if (progress) progress(st.st_size);
    return {.Path = *target};
  }
  // Another file system, or a target that can't be replaced: copy, then delete the original.
  auto copied = CopyTo(ctx, source, out_folder, progress);
  if (!copied) return {.Err = copied.error()};
  if (::unlink(source.c_str()) != 0) {
    return {.Path = *copied,
            .Err = Errorf("deleting moved file: {}", ErrnoError("remove", source, errno))};
  }
  return {.Path = *copied};
}

Result<std::string> Store::RenameFolder(const std::string& old_name, const std::string& new_name) {
  writeGuard writing(writes_);
  if (auto r = ValidName(new_name); !r) return Fail(r.error());
  if (new_name == old_name) {
    return Fail(Errorf("{}: {} is unchanged", ErrInvalidName, Quote(new_name)));
  }
  auto old_path = Resolve({"storage", old_name});
  if (!old_path) return Fail(old_path.error());
  struct stat st {};
  if (::stat(old_path->c_str(), &st) != 0) {
    if (errno == ENOENT) return Fail(Errorf("{}: {}", ErrFolderNotFound, Quote(old_name)));
    return Fail(ErrnoError("stat", *old_path, errno));
  }
  if (!S_ISDIR(st.st_mode)) return Fail(Errorf("{}: {}", ErrFolderNotFound, Quote(old_name)));
  for (int n = 0; n < kCandidates; ++n) {
    std::string candidate = n == 0 ? new_name : fmt::format("{} ({})", new_name, n);
    auto path = Resolve({"storage", candidate});
    if (!path) return Fail(path.error());
    struct stat other {};
    if (::lstat(path->c_str(), &other) == 0) continue;
    if (errno != ENOENT) {
      return Fail(Errorf("checking {}: {}", *path, ErrnoError("lstat", *path, errno)));
    }
    ignore(*old_path);
    ignore(*path);
    if (::rename(old_path->c_str(), path->c_str()) != 0) {
      return Fail(Errorf("renaming folder: {}",
                         ErrnoError("rename", fmt::format("{} {}", *old_path, *path), errno)));
    }
    return candidate;
  }
  return Fail(Errorf("{}: {}", ErrNoFreeName, new_name));
}

}  // namespace tovik::storage
