#include "base/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace tovik {
namespace {

// Cleared the first time the kernel answers that it has no openat2.
std::atomic<bool> have_openat2{true};

// One segment beneath `dir`, the link itself never followed.
int openSegment(int dir, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The failure of a segment; a link that answered "not a folder" is named as a link.
Error segmentError(std::string_view op, int dir, const std::string& name, std::string_view upto,
                   int err) {
  struct stat st {};
  if (err == ENOTDIR && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    err = ELOOP;
  }
  return ErrnoError(op, upto, err);
}

// Calls `each` with every segment of `rel` and the path up to and including it; stops at the
// first failure.
template <typename Each>
Result<void> segments(std::string_view rel, Each each) {
  size_t pos = 0;
  while (pos < rel.size()) {
    size_t end = rel.find('/', pos);
    if (end == std::string_view::npos) end = rel.size();
    if (end > pos) {
      if (auto r =
              each(std::string(rel.substr(pos, end - pos)), rel.substr(0, end), end == rel.size());
          !r) {
        return r;
      }
    }
    pos = end + 1;
  }
  return {};
}

}  // namespace

Result<UniqueFd> OpenBeneathBySegments(int base, std::string_view rel, int flags, mode_t mode) {
  while (rel.ends_with('/')) rel.remove_suffix(1);
  if (rel.empty()) {
    int fd = openSegment(base, ".", flags, mode);
    if (fd < 0) return Fail(ErrnoError("open", ".", errno));
    return UniqueFd(fd);
  }
  UniqueFd current;
  int dir = base;
  auto r =
      segments(rel, [&](const std::string& name, std::string_view upto, bool last) -> Result<void> {
        int fd = last ? openSegment(dir, name, flags, mode)
                      : openSegment(dir, name, O_PATH | O_DIRECTORY, 0);
        if (fd < 0) return Fail(segmentError("open", dir, name, upto, errno));
        current = UniqueFd(fd);
        dir = fd;
        return {};
      });
  if (!r) return Fail(r.error());
  return current;
}

Result<UniqueFd> OpenBeneath(int base, std::string_view rel, int flags, mode_t mode) {
  while (rel.ends_with('/')) rel.remove_suffix(1);
  if (rel.empty() || !have_openat2.load(std::memory_order_relaxed)) {
    return OpenBeneathBySegments(base, rel, flags, mode);
  }
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // The kernel refuses a mode with flags that create nothing (O_TMPFILE includes O_DIRECTORY).
  bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  std::string path(rel);
  for (;;) {
    long fd = ::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    int err = errno;
    if (err == EINTR || err == EAGAIN) continue;
    if (err == ENOSYS) have_openat2.store(false, std::memory_order_relaxed);
    // "Not a folder" may stand for a link where a folder was asked for; the walk tells which.
    if (err == ENOSYS || err == ENOTDIR) return OpenBeneathBySegments(base, rel, flags, mode);
    return Fail(ErrnoError("open", rel, err));
  }
}

Result<UniqueFd> MakeDirsBeneath(int base, std::string_view rel, mode_t mode,
                                 const std::function<void(std::string_view)>& before_make) {
  while (rel.ends_with('/')) rel.remove_suffix(1);
  if (rel.empty()) return OpenBeneathBySegments(base, rel, O_RDONLY | O_DIRECTORY);
  UniqueFd current;
  int dir = base;
  auto r = segments(rel, [&](const std::string& name, std::string_view upto, bool) -> Result<void> {
    int fd = openSegment(dir, name, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0 && errno == ENOENT) {
      if (before_make) before_make(upto);
      if (::mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST) {
        return Fail(ErrnoError("mkdir", upto, errno));
      }
      fd = openSegment(dir, name, O_RDONLY | O_DIRECTORY, 0);
    }
    if (fd < 0) return Fail(segmentError("mkdir", dir, name, upto, errno));
    current = UniqueFd(fd);
    dir = fd;
    return {};
  });
  if (!r) return Fail(r.error());
  return current;
}

}  // namespace tovik
