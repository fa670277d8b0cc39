/*
 * Decides where a folder really lies by comparing device and inode numbers on the way up to the
 * root. Lineage opens the deepest existing folder of a path and climbs through "..", noting an
 * identity at each step. When a step leaves a mount, it looks in the mount table for another place
 * where the same folder shows and climbs on from there, so the folders above a bind mount's source
 * are found too. InsideFolder then searches that list for the wanted folder.
 */
#include "base/folder_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/files.hpp"

namespace tovik {
namespace {

struct Node {
  FileId id;
  // Zero means that the kernel did not report a mount id; Lineage then skips the look-up in the
  // mount table.
  uint64_t mount = 0;
};

Result<Node> nodeOf(int fd, const std::string& path) {
  struct statx st {};
  // With AT_EMPTY_PATH and an empty name, statx describes the descriptor itself, so no path is
  // resolved a second time.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &st) != 0) {
    return Fail(ErrnoError("statx", path, errno));
  }
  Node node{.id = {.dev = makedev(st.stx_dev_major, st.stx_dev_minor), .ino = st.stx_ino}};
  // The kernel sets the mask bits of the fields it filled in; without this one the mount id would
  // mean nothing.
  if (st.stx_mask & STATX_MNT_ID) node.mount = st.stx_mnt_id;
  return node;
}

Result<UniqueFd> openFolder(int at, const std::string& name, const std::string& shown) {
  // O_PATH gives a handle for looking up and climbing without needing read permission on the
  // folder.
  int fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError("open", shown, errno));
  return UniqueFd(fd);
}

// A field of the mount table with its octal escapes ("\040" for a blank) undone.
std::string unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three digits must follow the backslash, otherwise it is copied as it is. "\040" gives 0 * 64
    // + 4 * 8 + 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

struct Mount {
  uint64_t id = 0;
  std::string device;  // "major:minor"
  std::string root;    // the mounted folder's path inside its file system
  std::string point;   // where it is mounted
};

std::vector<Mount> mounts() {
  std::vector<Mount> out;
  auto table = ReadFile("/proc/self/mountinfo");
  // An unreadable table counts as an empty one: the look-up finds nothing and the walk simply
  // follows "..".
  if (!table) return out;
  std::string_view rest = *table;
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    // The newline goes with its line; the minimum covers a last line that has none.
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    std::string_view fields[5];
    size_t n = 0;
    // Only the first five fields are needed. "41 29 8:2 /srv /data rw" gives id 41, device 8:2,
    // root /srv and mount point /data; the second field, the parent mount, is not kept.
    for (size_t pos = 0; n < 5 && pos <= line.size();) {
      size_t end = std::min(line.find(' ', pos), line.size());
      fields[n++] = line.substr(pos, end - pos);
      pos = end + 1;
    }
    if (n < 5) continue;
    Mount m{.device = std::string(fields[2]),
            .root = unescape(fields[3]),
            .point = unescape(fields[4])};
    for (char c : fields[0]) m.id = m.id * 10 + static_cast<uint64_t>(c - '0');
    out.push_back(std::move(m));
  }
  return out;
}

bool under(std::string_view path, std::string_view dir) {
  // The root needs a case of its own, since the slash expected after the folder's name is already
  // its last character.
  if (dir == "/") return path.starts_with('/');
  // The slash after the prefix matters: "/a/bc" starts with "/a/b" but does not lie under it.
  return path == dir ||
         (path.starts_with(dir) && path.size() > dir.size() && path[dir.size()] == '/');
}

// Where else the root of the mount `id` shows: the same folder reached through a mount of its
// file system whose own root lies higher, so the walk can go on above it.
std::optional<std::string> shownElsewhere(uint64_t id) {
  std::vector<Mount> all = mounts();
  const Mount* self = nullptr;
  for (const Mount& m : all) {
    if (m.id == id) self = &m;
  }
  // A mount that shows its file system from the top has nothing above it to find.
  if (self == nullptr || self->root == "/") return std::nullopt;
  const Mount* best = nullptr;
  for (const Mount& m : all) {
    // Only a mount of the same device with a shorter root can show folders above this one.
    if (m.id == id || m.device != self->device || m.root.size() >= self->root.size()) continue;
    if (!under(self->root, m.root)) continue;
    // The shortest root reaches highest, so one jump uncovers as many parents as the table allows.
    if (best == nullptr || m.root.size() < best->root.size()) best = &m;
  }
  if (best == nullptr) return std::nullopt;
  // With own root "/srv/data/x" and a mount of "/srv" at "/mnt", the part below is "/data/x" and
  // the result "/mnt/data/x". A root of "/" cuts nothing, as its slash is needed in the joined
  // path.
  std::string below = self->root.substr(best->root == "/" ? 0 : best->root.size());
  return best->point == "/" ? below : best->point + below;
}

}  // namespace

Result<FileId> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  return FileId{.dev = st.st_dev, .ino = st.st_ino};
}

Result<std::vector<FileId>> Lineage(const std::string& path) {
  std::string prefix = path;
  UniqueFd fd;
  for (;;) {
    int raw = ::openat(AT_FDCWD, prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (raw >= 0) {
      fd = UniqueFd(raw);
      break;
    }
    // Kept at once, because later calls may overwrite errno.
    const int err = errno;
    // Only a missing element, or one that is not a folder, is cut off and the parent tried; for a
    // plain file the walk so begins at its folder. Other errors, such as a refused permission, end
    // the search.
    if ((err != ENOENT && err != ENOTDIR) || prefix == "/" || !prefix.starts_with('/')) {
      return Fail(ErrnoError("open", prefix, err));
    }
    prefix = DirName(prefix);
  }
  std::vector<FileId> out;
  // A folder tree is never this deep; the bound keeps a strange mount table from looping.
  for (int step = 0; step < 4096; ++step) {
    auto node = nodeOf(fd.Get(), prefix);
    if (!node) return Fail(node.error());
    out.push_back(node->id);
    auto parent = openFolder(fd.Get(), "..", prefix);
    if (!parent) return Fail(parent.error());
    auto up = nodeOf(parent->Get(), prefix);
    if (!up) return Fail(up.error());
    if (up->id == node->id) return out;  // the root of this namespace
    // Going up from the root of a mount lands in another mount, which is where the real parent
    // inside the file system may be hidden.
    if (up->mount != node->mount && node->mount != 0) {
      if (auto shown = shownElsewhere(node->mount)) {
        if (auto there = openFolder(AT_FDCWD, *shown, *shown); there) {
          auto same = nodeOf(there->Get(), *shown);
          // The table's path may be covered by a later mount, so the jump is made only when it
          // leads to the very same folder.
          if (same && same->id == node->id) {
            fd = std::move(*there);
            prefix = *shown;
            // The same folder is noted once more under its other mount; a search for an identity
            // does not mind the repeat.
            continue;
          }
        }
      }
    }
    fd = std::move(*parent);
    // From here the text serves only to name the folder in errors; the descriptor decides where
    // the walk is.
    prefix = DirName(prefix);
  }
  return out;
}

Result<bool> InsideFolder(const std::string& path, const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    // Nothing has a second path to a folder that is not there yet.
    if (errno == ENOENT || errno == ENOTDIR) return under(path, dir);
    return Fail(ErrnoError("stat", dir, errno));
  }
  const FileId target{.dev = st.st_dev, .ino = st.st_ino};
  auto lineage = Lineage(path);
  if (!lineage) return Fail(lineage.error());
  // The list begins with the folder itself, so a path equal to the folder counts as inside.
  for (const FileId& id : *lineage) {
    if (id == target) return true;
  }
  return false;
}

}  // namespace tovik
