/*
 * Makes and removes folder trees by recursion. MakeDirs climbs to the nearest existing parent and
 * creates folders on the way back. RemoveAt works downward through open folder descriptors,
 * empties each folder before removing it, and passes along one slot that holds the first error.
 */
#include "base/file_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/files.hpp"

namespace tovik {

Result<void> MakeDirs(const std::string& path, mode_t mode) {
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(ErrnoError("mkdir", path, ENOTDIR));
  }
  std::string parent = DirName(path);
  // "." and "/" end the climb. For "a/b/" the parent is "a/b", so the final mkdir meets an
  // existing folder, which is accepted below.
  if (parent != path && parent != "." && parent != "/") {
    if (auto r = MakeDirs(parent, mode); !r) return r;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    // Saved because the stat below may overwrite errno.
    int err = errno;
    // Someone else may have made it meanwhile.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(ErrnoError("mkdir", path, err));
  }
  return {};
}

namespace {

void Keep(std::optional<Error>& first, Error err) {
  if (!first) first = std::move(err);
}

// Removes the entry `name` of the open folder `parent`; `path` names it in errors.
void RemoveAt(int parent, const std::string& name, const std::string& path,
              std::optional<Error>& first) {
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return;
  // Linux answers EISDIR for a folder and POSIX allows EPERM; other errors are final.
  if (errno != EISDIR && errno != EPERM) {
    Keep(first, ErrnoError("remove", path, errno));
    return;
  }
  // If the entry became a link since the unlink attempt, the open fails instead of leading outside
  // the tree.
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) Keep(first, ErrnoError("open", path, errno));
    return;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    Keep(first, ErrnoError("open", path, errno));
    ::close(fd);
    return;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string child = e->d_name;
    if (child == "." || child == "..") continue;
    // Children are reached through the open folder, one descriptor per level; the joined path
    // serves error texts.
    RemoveAt(::dirfd(dir), child, path + "/" + child, first);
  }
  ::closedir(dir);
  // Fails when a child is left, but Keep retains the child's earlier error.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    Keep(first, ErrnoError("remove", path, errno));
  }
}

}  // namespace

Result<void> RemoveAll(const std::string& path) {
  if (path.empty()) return {};
  return RemoveAllAt(AT_FDCWD, path, path);
}

Result<void> RemoveAllAt(int dir, const std::string& name, const std::string& path) {
  std::optional<Error> first;
  RemoveAt(dir, name, path, first);
  return ToResult(std::move(first));
}

}  // namespace tovik
