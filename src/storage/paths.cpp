// Paths: the layout under the storage root and the resolution of paths that pages send.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "storage/internal.hpp"

namespace tovik::storage {

// Works on the text alone and follows no symbolic links. "a//./b/../c/" becomes "a/c", "../x/.."
// becomes "..", "/.." becomes "/" and an empty path becomes ".".
std::string cleanPath(std::string_view path) {
  bool absolute = path.starts_with('/');
  std::vector<std::string_view> kept;
  size_t pos = 0;
  while (pos <= path.size()) {
    // Without a further slash the end is the path's size, so pos moves one past it and the loop
    // stops: "a/b" is read at 0 and 2, and ends at 4.
    size_t end = std::min(path.find('/', pos), path.size());
    std::string_view seg = path.substr(pos, end - pos);
    pos = end + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." cancels a real name before it. With none to cancel it is kept in a relative path
      // and dropped in an absolute one, as the root is its own parent.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(seg);
      }
      continue;
    }
    kept.push_back(seg);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

Result<std::string> absoluteClean(const std::string& path) {
  if (path.starts_with('/')) return cleanPath(path);
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    return Fail(ErrnoError("getwd", path, errno));
  }
  // Cut at the terminator, or the buffer's remaining zero bytes would end up inside the joined
  // path.
  cwd.resize(cwd.find('\0'));
  return cleanPath(cwd + "/" + path);
}

// Both paths must be clean. The slash check keeps "/r/storage2" from counting as inside
// "/r/storage".
bool within(std::string_view path, std::string_view dir) {
  if (path == dir) return true;
  if (dir == "/") return path.starts_with('/');
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

Result<std::string> resolveUnder(const std::string& root,
                                 std::initializer_list<std::string_view> tops,
                                 std::span<const std::string> parts) {
  auto base = absoluteClean(root);
  if (!base) return Fail(Errorf("storage root: {}", base.error()));
  auto refuse = [&] { return Fail(Errorf("{}: {}", ErrOutsideRoot, fmt::join(parts, "/"))); };
  std::string path = *base;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // System calls stop at a zero byte, so they would use a shorter path than the one checked
    // here.
    if (part.find('\0') != std::string::npos) return refuse();
    // Paths from pages are relative and never step anywhere: no absolute part, no "." or "..".
    // A backslash is a name character like any other.
    if (part.starts_with('/')) return refuse();
    // Whole segments are compared, so "a..b" passes while "a/../b" is refused, even though
    // cleaning would keep it inside.
    for (size_t pos = 0; pos <= part.size();) {
      size_t end = std::min(part.find('/', pos), part.size());
      std::string_view seg = std::string_view(part).substr(pos, end - pos);
      if (seg == "." || seg == "..") return refuse();
      pos = end + 1;
    }
    path = JoinPath(path, part);
  }
  // Removes doubled and trailing slashes, which within can't handle.
  path = cleanPath(path);
  for (std::string_view top : tops) {
    if (within(path, JoinPath(*base, top))) return path;
  }
  return refuse();
}

Result<std::string> ResolveIn(const std::string& root, std::span<const std::string> parts) {
  return resolveUnder(root, {"storage"}, parts);
}

// Asks the callback on each call, so a changed root takes effect with the next path built.
std::string Store::Root() const { return opts_.Root(); }

std::string Store::FoldersDir() const { return JoinPath(Root(), "storage"); }

Result<std::string> Store::Resolve(std::span<const std::string> parts) const {
  return ResolveIn(Root(), parts);
}

Result<std::string> Store::FolderPath(const std::string& folder) const {
  if (auto r = ValidFolder(folder); !r) return Fail(r.error());
  // An empty folder means the default one, while "." means the storage folder itself.
  if (folder.empty()) return Resolve({"storage", std::string(kDefaultFolder)});
  if (folder == ".") return Resolve({"storage"});
  return Resolve({"storage", folder});
}

Result<std::string> Store::AbsPath(const domain::StoredFile& file) const {
  // Without a name the record would stand for its whole folder.
  if (file.Name.empty()) return Fail(Errorf("{}: {}", ErrInvalidName, Quote(file.Name)));
  if (auto r = ValidFolder(file.Folder); !r) return Fail(r.error());
  auto abs =
      file.Folder == "."
          ? Resolve({"storage", file.Name})
          : Resolve({"storage", file.Folder.empty() ? std::string(kDefaultFolder) : file.Folder,
                     file.Name});
  if (!abs) return abs;
  return onDisk(*abs);
}

// With root "/r", "/r/storage/a.png" becomes "storage/a.png"; a path outside the root comes back
// cleaned but whole.
std::string Store::StoredPath(const std::string& abs) const {
  std::string path = cleanPath(abs);
  auto root = absoluteClean(Root());
  if (root && within(path, *root)) {
    if (path == *root) return ".";
    // Skips the slash after the root, except for "/", whose length already includes it.
    return path.substr(root->size() + (*root == "/" ? 0 : 1));
  }
  return path;
}

// Expects a clean path. Nothing means outside the storage, whereas an empty string means the
// storage folder itself.
std::optional<std::string> Store::relativeToStorage(const std::string& abs) const {
  auto storage = Resolve({"storage"});
  if (!storage || !within(abs, *storage)) return std::nullopt;
  if (abs == *storage) return "";
  return abs.substr(storage->size() + 1);
}

}  // namespace tovik::storage
