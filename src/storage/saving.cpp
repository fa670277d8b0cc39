// Saved bytes and links, replacing a file's content, and deleting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_write.hpp"
#include "base/file_tree.hpp"
#include "base/unicode.hpp"
#include "domain/extensions.hpp"
#include "imaging/imaging.hpp"
#include "storage/internal.hpp"
#include "storage/url.hpp"

namespace tovik::storage {
namespace {

// Only fills the Folder field of a returned record; paths are worked out from the folder as the
// caller gave it.
std::string folderOrDefault(const std::string& folder) {
  return folder.empty() ? std::string(kDefaultFolder) : folder;
}

}  // namespace

// The name is only a wish: if it is taken, the file gets a numbered one, as in "photo (1).png".
// Callers must therefore read the final name from the returned path.
Result<std::string> Store::writeUnique(const std::string& folder, const std::string& name,
                                       std::string_view data) {
  auto dir = makeFolder(folder, Make::kAnnounced);
  if (!dir) return Fail(Errorf("creating folder: {}", dir.error()));
  // The callback hands the path to ignore before a file exists there, so its appearance is already
  // expected.
  auto created =
      createUnique(dir->Get(), folder, name, [this](const std::string& path) { ignore(path); });
  if (!created) return Fail(created.error());
  // Close runs even after a failed write, and its own failure counts too, since a write error may
  // surface only then. Either error leads to the partial file being unlinked.
  std::vector<Error> errs;
  if (auto r = WriteAll(created->fd.Get(), data, created->path); !r) errs.push_back(r.error());
  if (auto r = created->fd.Close(); !r) errs.push_back(r.error());
  if (auto err = Join(std::move(errs))) {
    ::unlinkat(dir->Get(), BaseName(created->path).c_str(), 0);
    return Fail(Errorf("writing {}: {}", created->path, *err));
  }
  return std::move(created->path);
}

// All checks come before writeUnique, which is the first step to touch the disk, so a refused
// request does not even create the folder.
Result<domain::StoredFile> Store::Save(const SaveParams& params) {
  writeGuard writing(writes_);
  if (params.Data.empty() || params.Filename.empty() || params.Extension.empty()) {
    return Fail(ErrNothingToStore);
  }
  if (auto r = ValidName(params.Filename); !r) return Fail(r.error());
  auto folder = FolderPath(params.Folder);
  if (!folder) return Fail(folder.error());

  std::string ext = ToLower(params.Extension);
  // Declared outside the branch because bytes may point into it until writeUnique has run.
  std::string converted;
  std::string_view bytes = params.Data;
  domain::StoredFile file;
  // IsImage judges a file name, so the bare extension gets a dummy stem: "PNG" becomes
  // "image.png".
  if (domain::IsImage("image." + ext)) {
    // A bmp is stored as PNG data under the requested name: shot.bmp keeps its name but holds a
    // PNG, and Size counts the PNG bytes.
    if (ext == "bmp") {
      auto decoded = imaging::Decode(params.Data);
      if (!decoded.image) return Fail(Errorf("{}: {}", ErrInvalidImage, decoded.image.error()));
      auto png = imaging::EncodePNG(*decoded.image);
      if (!png) return Fail(Errorf("encoding png: {}", png.error()));
      converted = std::move(*png);
      bytes = converted;
    } else if (ext == "png") {
      // A png is stored unchanged, but refused if its dimensions cannot be read.
      if (auto dims = imaging::Size(bytes); !dims) {
        return Fail(Errorf("{}: {}", ErrInvalidImage, dims.error()));
      }
    }
    // Other image types are not refused: when no size can be read, Width and Height keep their
    // defaults and the save goes on.
    if (auto dims = imaging::SizeOf(imaging::MemoryReader(bytes))) {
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
  auto dir_fd = makeFolder(*dir, Make::kAnnounced);
  if (!dir_fd) return Fail(Errorf("creating folder: {}", dir_fd.error()));
  return writeNew(ctx, dir_fd->Get(), *dir, name, folder, writer,
                  {.flush = true, .temp_name = tempName()}, "created");
}

// The argument what only words the error message, as in "reading created file". Width and Height
// are left unset.
Result<domain::StoredFile> Store::writeNew(const Context& ctx, int dir_fd, const std::string& dir,
                                           const std::string& name, const std::string& folder,
                                           const Writer& writer, AtomicWriteOptions options,
                                           std::string_view what) {
  std::string path;
  // claim settles on a free name, which may differ from the one asked for, so path is filled here
  // and is meaningful only once the write has succeeded.
  options.place = [&](const std::string& temp) -> Result<void> {
    auto claimed = claim(ctx, dir_fd, temp, dir_fd, dir, name);
    if (!claimed) return Fail(claimed.error());
    path = std::move(*claimed);
    return {};
  };
  auto written = WriteFileAtomicAt(dir_fd, dir, name, writer, std::move(options));
  if (!written) return Fail(tempError(written.error()));
  struct stat st {};
  // The writer gets a bare descriptor and reports no length, so the size is read back from disk.
  if (::fstatat(dir_fd, BaseName(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(Errorf("reading {} file: {}", what, ErrnoError("stat", path, errno)));
  }
  domain::StoredFile file;
  file.Name = BaseName(path);
  file.Path = StoredPath(path);
  file.Size = st.st_size;
  file.Folder = folderOrDefault(folder);
  return file;
}

// The file must already exist: a missing one gives an error and is not created.
Result<domain::StoredFile> Store::Replace(const domain::StoredFile& file, const Writer& writer) {
  writeGuard writing(writes_);
  auto abs = AbsPath(file);
  if (!abs) return Fail(abs.error());
  auto p = placeFile(*abs);
  if (!p) return Fail(Errorf("replacing: {}", p.error()));
  // An edit replaces the only copy there is: it is synced before it takes the name.
  auto written = WriteFileAtomicAt(p->dir.Get(), DirName(*abs), p->name, writer,
                                   {.temp_name = tempName(), .before_rename = [&] {
                                      // Run from before_rename, so the old file still holds the
                                      // name when its thumbnails are forgotten.
                                      forget(*abs, "");
                                      ignore(*abs);
                                    }});
  // A failed rename is reported against the stored file's name; other failures go through
  // tempError.
  if (!written && Is(written.error(), ErrAtomicRename)) {
    return Fail(Errorf("replacing {}: {}", file.Name, written.error()));
  }
  if (!written) return Fail(tempError(written.error()));
  // Read afresh, because the size and dimensions in file describe the old content.
  return Stat(file);
}

Result<void> Store::Remove(const std::string& abs, const std::string& thumbnail_path) {
  writeGuard writing(writes_);
  // Both calls precede the unlink, so thumbnails are forgotten while the file still exists. They
  // have taken effect even if the deletion then fails.
  forget(abs, thumbnail_path);
  ignore(abs);
  // A link is removed itself; the folders on the way are reached without following links.
  auto p = place(abs);
  if (!p) return Fail(Errorf("deleting stored file: {}", p.error()));
  if (::unlinkat(p->dir.Get(), p->name.c_str(), 0) != 0) {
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
  if (auto r = ValidFolder(folder); !r) return Fail(r.error());
  auto dir = Resolve({"storage", folder});
  if (!dir) return Fail(dir.error());
  // A folder that is already gone counts as cleared, both here and at the stat below.
  auto p = place(*dir);
  if (!p && Is(p.error(), ErrNotExist)) return {};
  if (!p) return Fail(p.error());
  struct stat st {};
  if (::fstatat(p->dir.Get(), p->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return Fail(ErrnoError("stat", *dir, errno));
  }
  std::vector<Error> errs;
  // A link in a folder's place goes by itself; what it points to is never looked into.
  if (S_ISDIR(st.st_mode)) {
    std::vector<domain::StoredFile> files;
    // The listing is finished before the first deletion, so a failed walk returns with nothing
    // removed.
    if (auto r = walk(ctx, *dir, relativeToStorage(*dir).value_or(""), nullptr, files); !r) {
      return Fail(r.error());
    }
    for (const domain::StoredFile& file : files) {
      auto abs = Resolve({file.Path});
      // Going through Remove lets each listed file have its thumbnails forgotten. A failure is
      // collected and the loop goes on.
      auto r = abs ? Remove(*abs, file.ThumbnailPath) : Fail(abs.error());
      if (!r) errs.push_back(r.error());
    }
  }
  ignore(*dir);
  // Takes the folder itself and whatever the walk did not list.
  if (auto r = RemoveAllAt(p->dir.Get(), p->name, *dir); !r) {
    errs.push_back(Errorf("removing folder: {}", r.error()));
  }
  // The default folder is put back, empty. EEXIST is accepted because the folder may still be
  // there if the removal above failed.
  if (folder == kDefaultFolder && ::mkdirat(p->dir.Get(), p->name.c_str(), 0755) != 0 &&
      errno != EEXIST) {
    errs.push_back(Errorf("recreating default folder: {}", ErrnoError("mkdir", *dir, errno)));
  }
  return ToResult(Join(std::move(errs)));
}

// The guard is held here while ClearFolder takes it again, and Remove once more inside that, so it
// has to allow nesting on one thread.
Result<void> Store::ClearAll(const Context& ctx) {
  writeGuard writing(writes_);
  auto folders = Folders();
  if (!folders) return Fail(folders.error());
  std::vector<Error> errs;
  for (const std::string& folder : *folders) {
    // Cancellation stops the run between folders, and those already cleared stay cleared. A folder
    // that merely fails is noted and the next one is tried.
    if (auto err = ctx.Err()) return Fail(*err);
    if (auto r = ClearFolder(ctx, folder); !r) {
      errs.push_back(Errorf("clearing {}: {}", folder, r.error()));
    }
  }
  return ToResult(Join(std::move(errs)));
}

}  // namespace tovik::storage
