// Saved bytes and links, replacing a file's content, and deleting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_tree.hpp"
#include "base/unicode.hpp"
#include "domain/extensions.hpp"
#include "imaging/imaging.hpp"
#include "storage/internal.hpp"
#include "storage/url.hpp"

namespace tovik::storage {
namespace {

std::string folderOrDefault(const std::string& folder) {
  return folder.empty() ? std::string(kDefaultFolder) : folder;
}

// Runs the writer on a fresh temporary, flushes it and closes it; the temporary is deleted on
// any failure.
Result<void> writeTemp(const std::string& temp, const Writer& writer) {
  auto fd = CreateExclusive(temp, 0644);
  if (!fd) return Fail(Errorf("creating temp file: {}", fd.error()));
  std::vector<Error> errs;
  if (auto r = writer(fd->Get()); !r) {
    errs.push_back(r.error());
  } else if (::fsync(fd->Get()) != 0) {
    errs.push_back(ErrnoError("sync", temp, errno));
  }
  if (auto r = fd->Close(); !r) errs.push_back(r.error());
  if (auto err = Join(std::move(errs))) {
    ::unlink(temp.c_str());
    return Fail(*err);
  }
  return {};
}

}  // namespace

Result<std::string> Store::writeUnique(const std::string& folder, const std::string& name,
                                       std::string_view data) {
  if (auto r = MakeDirs(folder); !r) return Fail(Errorf("creating folder: {}", r.error()));
  auto created = createUnique(folder, name);
  if (!created) return Fail(created.error());
  ignore(created->path);
  std::vector<Error> errs;
  if (auto r = WriteAll(created->fd.Get(), data, created->path); !r) errs.push_back(r.error());
  if (auto r = created->fd.Close(); !r) errs.push_back(r.error());
  if (auto err = Join(std::move(errs))) {
    ::unlink(created->path.c_str());
    return Fail(Errorf("writing {}: {}", created->path, *err));
  }
  return std::move(created->path);
}

Result<domain::StoredFile> Store::Save(const SaveParams& params) {
  writeGuard writing(writes_);
  if (params.Data.empty() || params.Filename.empty() || params.Extension.empty()) {
    return Fail(ErrNothingToStore);
  }
  if (auto r = ValidName(params.Filename); !r) return Fail(r.error());
  auto folder = FolderPath(params.Folder);
  if (!folder) return Fail(folder.error());

  std::string ext = ToLower(params.Extension);
  std::string converted;
  std::string_view bytes = params.Data;
  domain::StoredFile file;
  if (domain::IsImage("image." + ext)) {
    if (ext == "bmp") {
      auto decoded = imaging::Decode(params.Data);
      if (!decoded.image) return Fail(Errorf("{}: {}", ErrInvalidImage, decoded.image.error()));
      auto png = imaging::EncodePNG(*decoded.image);
      if (!png) return Fail(Errorf("encoding png: {}", png.error()));
      converted = std::move(*png);
      bytes = converted;
    } else if (ext == "png") {
      if (auto dims = imaging::Size(bytes); !dims) {
        return Fail(Errorf("{}: {}", ErrInvalidImage, dims.error()));
      }
    }
    if (auto dims = imaging::Size(bytes.substr(0, kHeaderBytes))) {
      file.Width = dims->width;
      file.Height = dims->height;
    }
  }
  auto path = writeUnique(*folder, params.Filename, bytes);
  if (!path) return Fail(path.error());
  file.Name = BaseName(*path);
  file.Path = StoredPath(*path);
  file.Size = static_cast<int64_t>(bytes.size());
  file.Folder = folderOrDefault(params.Folder);
  return file;
}

Result<domain::StoredFile> Store::SaveLink(const std::string& address, const std::string& title,
                                           const std::string& folder) {
  writeGuard writing(writes_);
  if (auto r = validLink(address); !r) return Fail(r.error());
  std::string stem = SanitizeBase(title);
  if (stem.empty()) stem = "link";
  auto dir = FolderPath(folder);
  if (!dir) return Fail(dir.error());
  std::string content = "[InternetShortcut]\r\nURL=" + address + "\r\n";
  auto path = writeUnique(*dir, stem + ".url", content);
  if (!path) return Fail(path.error());
  domain::StoredFile file;
  file.Name = BaseName(*path);
  file.Path = StoredPath(*path);
  file.Size = static_cast<int64_t>(content.size());
  file.Folder = folder;
  file.URL = address;
  return file;
}

Result<domain::StoredFile> Store::Create(const Context& ctx, const std::string& folder,
                                         const std::string& name, const Writer& writer) {
  writeGuard writing(writes_);
  if (auto r = ValidName(name); !r) return Fail(r.error());
  auto dir = FolderPath(folder);
  if (!dir) return Fail(dir.error());
  if (auto r = MakeDirs(*dir); !r) return Fail(Errorf("creating folder: {}", r.error()));
  std::string temp = tempName(*dir);
  if (auto r = writeTemp(temp, writer); !r) return Fail(r.error());
  return claimFile(ctx, temp, *dir, name, folder, "created");
}

Result<domain::StoredFile> Store::claimFile(const Context& ctx, const std::string& temp,
                                            const std::string& dir, const std::string& name,
                                            const std::string& folder, std::string_view what) {
  auto path = claim(ctx, temp, dir, name);
  if (!path) {
    ::unlink(temp.c_str());
    return Fail(path.error());
  }
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    return Fail(Errorf("reading {} file: {}", what, ErrnoError("stat", *path, errno)));
  }
  domain::StoredFile file;
  file.Name = BaseName(*path);
  file.Path = StoredPath(*path);
  file.Size = st.st_size;
  file.Folder = folderOrDefault(folder);
  return file;
}

Result<domain::StoredFile> Store::Replace(const domain::StoredFile& file, const Writer& writer) {
  writeGuard writing(writes_);
  auto abs = AbsPath(file);
  if (!abs) return Fail(abs.error());
  struct stat st {};
  if (::stat(abs->c_str(), &st) != 0) {
    return Fail(Errorf("replacing: {}", ErrnoError("stat", *abs, errno)));
  }
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("replacing {}: {}", file.Name, ErrNotExist));
  std::string temp = tempName(DirName(*abs));
  if (auto r = writeTemp(temp, writer); !r) return Fail(r.error());
  forget(*abs, "");
  ignore(*abs);
  if (::rename(temp.c_str(), abs->c_str()) != 0) {
    Error err = ErrnoError("rename", fmt::format("{} {}", temp, *abs), errno);
    ::unlink(temp.c_str());
    return Fail(Errorf("replacing {}: {}", file.Name, err));
  }
  // The new content is in place; a folder that can't be synced changes nothing about that.
  (void)SyncDir(DirName(*abs));
  return Stat(file);
}

Result<void> Store::Remove(const std::string& abs, const std::string& thumbnail_path) {
  writeGuard writing(writes_);
  forget(abs, thumbnail_path);
  ignore(abs);
  if (::unlink(abs.c_str()) != 0) {
    return Fail(Errorf("deleting stored file: {}", ErrnoError("remove", abs, errno)));
  }
  return {};
}

Result<void> Store::ClearFolder(const Context& ctx, const std::string& folder) {
  writeGuard writing(writes_);
  // "" and "." name the storage folder itself, which is never cleared as a whole.
  if (folder.empty() || folder == ".") {
    return Fail(Errorf("{}: {}", ErrInvalidName, Quote(folder)));
  }
  auto dir = Resolve({"storage", folder});
  if (!dir) return Fail(dir.error());
  struct stat st {};
  if (::lstat(dir->c_str(), &st) != 0 && errno == ENOENT) return {};
  std::vector<domain::StoredFile> files;
  if (auto r = walk(ctx, *dir, relativeToStorage(*dir).value_or(""), nullptr, files); !r) {
    return Fail(r.error());
  }
  std::vector<Error> errs;
  for (const domain::StoredFile& file : files) {
    auto abs = Resolve({file.Path});
    auto r = abs ? Remove(*abs, file.ThumbnailPath) : Fail(abs.error());
    if (!r) errs.push_back(r.error());
  }
  ignore(*dir);
  if (auto r = RemoveAll(*dir); !r) errs.push_back(Errorf("removing folder: {}", r.error()));
  if (folder == kDefaultFolder && ::mkdir(dir->c_str(), 0755) != 0 && errno != EEXIST) {
    errs.push_back(Errorf("recreating default folder: {}", ErrnoError("mkdir", *dir, errno)));
  }
  return ToResult(Join(std::move(errs)));
}

Result<void> Store::ClearAll(const Context& ctx) {
  writeGuard writing(writes_);
  auto folders = Folders();
  if (!folders) return Fail(folders.error());
  std::vector<Error> errs;
  for (const std::string& folder : *folders) {
    if (auto err = ctx.Err()) return Fail(*err);
    if (auto r = ClearFolder(ctx, folder); !r) {
      errs.push_back(Errorf("clearing {}: {}", folder, r.error()));
    }
  }
  return ToResult(Join(std::move(errs)));
}

}  // namespace tovik::storage
