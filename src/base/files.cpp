/*
 * Wraps the system's file calls so that failures come back as values and descriptors have an
 * owner. ErrnoError turns error codes into errors that wrap a sentinel, and the other functions
 * report through it. OpenFile hands out a UniqueFd, while WriteAll and ReadAll borrow a plain
 * descriptor and leave closing to its owner. The rest covers renaming, random text and paths; of
 * the path helpers, CanonicalPath alone asks the file system.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/huge_pages.hpp"

namespace tovik {

// Related codes share a sentinel, so callers can test with Is() instead of parsing text: EACCES,
// EPERM and EROFS all wrap ErrPermission. A code not listed gives a plain error without a cause.
Error ErrnoError(std::string_view op, std::string_view path, int err) {
  std::string text = fmt::format("{} {}: {}", op, path, std::strerror(err));
  if (err == ENOENT) return Error::Wrapping(std::move(text), {ErrNotExist});
  if (err == EEXIST) return Error::Wrapping(std::move(text), {ErrExist});
  if (err == EBUSY || err == ETXTBSY) return Error::Wrapping(std::move(text), {ErrBusy});
  if (err == ELOOP) return Error::Wrapping(std::move(text), {ErrSymlink});
  if (err == EACCES || err == EPERM || err == EROFS) {
    return Error::Wrapping(std::move(text), {ErrPermission});
  }
  if (err == ENOSPC || err == EDQUOT) return Error::Wrapping(std::move(text), {ErrNoSpace});
  return Error(std::move(text));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<void> UniqueFd::Close() {
  if (fd_ < 0) return {};
  // Given up before closing, so the destructor can't close the number again after a failure. The
  // destructor drops close's result; a caller that needs it must call this.
  int fd = Release();
  if (::close(fd) != 0) return Fail(ErrnoError("close", std::to_string(fd), errno));
  return {};
}

Result<UniqueFd> OpenFile(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC is added to every open, so the descriptor doesn't pass to programs the process
    // executes.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(ErrnoError("open", path, errno));
  return UniqueFd(fd);
}

Result<UniqueFd> CreateExclusive(const std::string& path, mode_t mode) {
  // O_EXCL makes an existing path fail with EEXIST, which callers see as ErrExist.
  return OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

Result<void> WriteAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoError("write", path, errno));
    // write may take fewer bytes than asked; the loop goes on with the rest. After an error, what
    // was already written stays.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<std::string> ReadFile(const std::string& path) {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return Fail(fd.error());
  return ReadAll(fd->Get(), path);
}

Result<std::string> ReadAll(int fd, std::string_view path, size_t max) {
  // One buffer of the file's size: a growing string would touch about twice the file in fresh
  // memory, which dominates reading a photo.
  struct stat st {};
  size_t want = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // Counts from the current offset to the end. Pipes and other files that aren't regular leave
    // `want` at 0 and rely on the growth below.
    want = static_cast<size_t>(std::max<off_t>(0, st.st_size - std::max<off_t>(at, 0)));
  }
  auto too_large = [&] { return Errorf("{}: {}", ErrFileTooLarge, path); };
  // Refuses a file known to be too large before any buffer is allocated.
  if (want > max) return Fail(too_large());
  std::string out;
  size_t have = 0;
  std::optional<Error> failed;
  // Stops at a full buffer, the end of the file or an error; `failed` tells the last two apart.
  auto fill = [&](char* buf, size_t size) {
    for (;;) {
      if (have == size) return have;
      ssize_t n = ::read(fd, buf + have, size - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = ErrnoError("read", path, errno);
      if (n <= 0) return have;
      have += static_cast<size_t>(n);
    }
  };
  // One byte more sees a file that grew since the stat (or one past `max`); then the buffer
  // grows, never beyond that byte.
  const size_t limit = max == SIZE_MAX ? max : max + 1;
  size_t size = want + 1;
  for (;;) {
    // Resizing keeps the bytes already read, so each round appends at `have`. A 10-byte file gets
    // an 11-byte buffer, reads 10 and is done in one round.
    out.resize_and_overwrite(size, [&](char* buf, size_t n) {
      PrepareForFilling(buf + have, n - have);
      return fill(buf, n);
    });
    if (failed) return Fail(*failed);
    if (have > max) return Fail(too_large());
    // Room left over means the end was reached. With `max` 10, a longer pipe fills 1 byte, then
    // 11, and the check above rejects it, so the loop can't go on past the limit.
    if (have < size) return out;
    size = std::min(limit, size + std::max<size_t>(size, 65536));
  }
}

Result<void> RenameNoReplace(const std::string& from, const std::string& to) {
  return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

Result<void> RenameNoReplaceAt(int from_dir, const std::string& from, int to_dir,
                               const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  // These codes can mean the flag isn't supported. Others, EEXIST among them, are the real outcome
  // and are returned.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) {
    return Fail(ErrnoError("rename", fmt::format("{} {}", from, to), err));
  }
  // The file system has no no-replace rename: a hard link fails when the target exists.
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) {
    return Fail(ErrnoError("link", fmt::format("{} {}", from, to), errno));
  }
  // Both names exist until this succeeds. If it fails, the new name is taken back, and errno is
  // saved first because that call may change it. Linux refuses hard links to folders, so this path
  // serves files.
  if (::unlinkat(from_dir, from.c_str(), 0) != 0) {
    int unlink_err = errno;
    ::unlinkat(to_dir, to.c_str(), 0);
    return Fail(ErrnoError("unlink", from, unlink_err));
  }
  return {};
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  // getrandom may return fewer bytes than asked, or be interrupted by a signal.
  while (got < n) {
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) std::abort();  // the kernel's random source never fails once booted
    got += static_cast<size_t>(r);
  }
  return out;
}

std::string RandomHex(size_t n) {
  // Rounds up for odd lengths: 5 digits take 3 bytes, which give 6 digits, cut to 5.
  std::string bytes = RandomBytes((n + 1) / 2);
  std::string out;
  for (char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  out.resize(n);
  return out;
}

std::string RandomDigits(size_t n) {
  std::string bytes = RandomBytes(n);
  std::string out;
  for (char c : bytes) out += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
  return out;
}

// Works on the text alone: "a/b" gives "a", "/a" gives "/" and "a" gives ".".
std::string DirName(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return std::string(path);
  return std::string(path.substr(slash + 1));
}

// Adds a slash only where `a` lacks one; an empty `a` gives `b` unchanged.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (a.back() == '/') return std::string(a) + std::string(b);
  return std::string(a) + "/" + std::string(b);
}

// Resolves the longest prefix that exists and appends the remainder as text. If /link points to
// /data and holds no "new", "/link/new/f" moves "f" and then "new" into `rest`, resolves "/link"
// and gives "/data/new/f".
Result<std::string> CanonicalPath(const std::string& absolute) {
  std::string prefix = absolute;
  std::string rest;
  for (;;) {
    // realpath allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&free)> real(::realpath(prefix.c_str(), nullptr), &free);
    if (real) return rest.empty() ? std::string(real.get()) : JoinPath(real.get(), rest);
    if (errno != ENOENT && errno != ENOTDIR) return Fail(ErrnoError("realpath", prefix, errno));
    rest = rest.empty() ? BaseName(prefix) : JoinPath(BaseName(prefix), rest);
    prefix = DirName(prefix);
  }
}

}  // namespace tovik
