#include "app/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <vector>

#include "base/files.hpp"

namespace tovik::app {
namespace {

bool allOf(std::string_view text, std::string_view digits) {
  return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kDigits = "0123456789";

// `prefix` followed by exactly `n` lower-case hexadecimal digits.
bool prefixHex(std::string_view name, std::string_view prefix, size_t n) {
  return name.size() == prefix.size() + n && name.starts_with(prefix) &&
         allOf(name.substr(prefix.size()), kHex);
}

// The atomic writer's temporary of `target`: its name, a dot, ten digits and ".tmp".
bool writerTemp(std::string_view name, std::string_view target) {
  constexpr std::string_view kTmp = ".tmp";
  constexpr size_t kRandom = 10;
  if (name.size() != target.size() + 1 + kRandom + kTmp.size()) return false;
  return name.starts_with(target) && name[target.size()] == '.' && name.ends_with(kTmp) &&
         allOf(name.substr(target.size() + 1, kRandom), kDigits);
}

bool olderThan(const struct stat& st, timespec before) {
  return st.st_ctim.tv_sec < before.tv_sec ||
         (st.st_ctim.tv_sec == before.tv_sec && st.st_ctim.tv_nsec < before.tv_nsec);
}

struct Sweep {
  timespec before;
  const Logger& log;
  int removed = 0;
};

UniqueFd openFolder(int at, const std::string& name) {
  return UniqueFd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The entries of the open folder `dir`, without "." and "..".
std::vector<std::pair<std::string, unsigned char>> entries(int dir) {
  std::vector<std::pair<std::string, unsigned char>> out;
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return out;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return out;
  }
  // The copy shares its offset with `dir`, which an earlier read left at the end.
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(std::string(name), e->d_type);
  }
  ::closedir(d);
  return out;
}

// Removes the entries of the open folder `dir` (known as `path`) that `is_temp` names, when
// they are regular files of an earlier run.
template <typename Pred>
void sweepFolder(Sweep& sweep, int dir, const std::string& path, Pred is_temp) {
  for (const auto& [name, type] : entries(dir)) {
    if (!is_temp(name)) continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || !olderThan(st, sweep.before)) continue;
    if (::unlinkat(dir, name.c_str(), 0) == 0) {
      ++sweep.removed;
    } else if (errno != ENOENT) {
      sweep.log.Warn("removing a leftover temporary",
                     {Attr("err", ErrnoError("remove", JoinPath(path, name), errno))});
    }
  }
}

// A shelf folder and the shelf folders below it. Hidden folders and folders named "storage" are
// no shelf folders; links are never entered.
void sweepShelf(Sweep& sweep, int dir, const std::string& path, int depth) {
  sweepFolder(sweep, dir, path, ShelfTemporary);
  if (depth == 0) return;
  for (const auto& [name, type] : entries(dir)) {
    if (type != DT_DIR && type != DT_UNKNOWN) continue;
    if (name.starts_with('.') || name == "storage") continue;
    UniqueFd sub = openFolder(dir, name);
    if (sub.Valid()) sweepShelf(sweep, sub.Get(), JoinPath(path, name), depth - 1);
  }
}

}  // namespace

bool ShelfTemporary(std::string_view name) {
  return prefixHex(name, ".tovik-import-", 32) || prefixHex(name, ".tovik-download-", 16);
}

bool ThumbnailTemporary(std::string_view name) {
  constexpr size_t kKey = 40;
  if (name.size() <= kKey || !allOf(name.substr(0, kKey), kHex)) return false;
  std::string_view rest = name.substr(kKey);
  std::string_view kind = rest.starts_with(".png.") ? ".png" : ".v2.none";
  return writerTemp(name, std::string(name.substr(0, kKey)) + std::string(kind));
}

bool DataTemporary(std::string_view name) {
  for (std::string_view target : {"settings.json", "clouds.bin", "storage-move.json", "seal.key"}) {
    if (writerTemp(name, target)) return true;
  }
  return false;
}

void RemoveTemporaries(const TempFolders& where, timespec before, const Logger& log) {
  Sweep sweep{.before = before, .log = log};
  for (const std::string& folder : {where.Data, where.Keys}) {
    if (folder.empty()) continue;
    UniqueFd dir = openFolder(AT_FDCWD, folder);
    if (dir.Valid()) sweepFolder(sweep, dir.Get(), folder, DataTemporary);
  }
  if (!where.Root.empty()) {
    // The root is the user's choice and may be a link; below it nothing is followed.
    UniqueFd root(::open(where.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Valid()) {
      UniqueFd thumbs = openFolder(root.Get(), ".thumbnails");
      if (thumbs.Valid()) {
        sweepFolder(sweep, thumbs.Get(), JoinPath(where.Root, ".thumbnails"), ThumbnailTemporary);
      }
      UniqueFd storage = openFolder(root.Get(), "storage");
      // Shelf folders hold sub-folders; far deeper trees are not Tovik's making.
      constexpr int kDepth = 64;
      if (storage.Valid())
        sweepShelf(sweep, storage.Get(), JoinPath(where.Root, "storage"), kDepth);
    }
  }
  if (sweep.removed > 0) log.Info("removed leftover temporaries", {Attr("count", sweep.removed)});
}

}  // namespace tovik::app
