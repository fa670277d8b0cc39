// File helpers: owned descriptors, errors from errno, exclusive creation, renames that never
// replace, atomic replacement, creation times and random names.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik {

inline const Error ErrNotExist = Sentinel("file does not exist");
inline const Error ErrExist = Sentinel("file already exists");
// The file is in use (EBUSY, ETXTBSY): the one failure worth retrying a little later.
inline const Error ErrBusy = Sentinel("file busy");
// A symbolic link met where none is followed (ELOOP).
inline const Error ErrSymlink = Sentinel("symbolic link not followed");
// A whole-file read met more bytes than its caller allows.
inline const Error ErrFileTooLarge = Sentinel("file too large");
// The user may not read or change the file (EACCES, EPERM) or its disk is read-only (EROFS).
inline const Error ErrPermission = Sentinel("permission denied");
// The disk or the user's quota is full (ENOSPC, EDQUOT).
inline const Error ErrNoSpace = Sentinel("no space left");

// "op path: reason" from an errno value, wrapping the sentinel of its kind where it has one:
// ErrNotExist, ErrExist, ErrBusy, ErrSymlink, ErrPermission or ErrNoSpace.
Error ErrnoError(std::string_view op, std::string_view path, int err);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  // Closes now and reports the close's error.
  Result<void> Close();

 private:
  int fd_ = -1;
};

// Opens with O_CLOEXEC added.
Result<UniqueFd> OpenFile(const std::string& path, int flags, mode_t mode = 0);
// Creates a new file that must not exist yet (O_EXCL).
Result<UniqueFd> CreateExclusive(const std::string& path, mode_t mode = 0644);

Result<void> WriteAll(int fd, std::string_view data, std::string_view path);
Result<std::string> ReadFile(const std::string& path);
// What is left of an open file, read into one buffer sized from fstat, so no byte is copied or
// zeroed twice; more than `max` bytes fail with ErrFileTooLarge. `path` names it in errors.
Result<std::string> ReadAll(int fd, std::string_view path, size_t max = SIZE_MAX);

// Renames `from` to `to` only when `to` does not exist (ErrExist otherwise): renameat2 with
// RENAME_NOREPLACE, or link and unlink where the file system refuses that.
Result<void> RenameNoReplace(const std::string& from, const std::string& to);
// The same with each name relative to an open folder.
Result<void> RenameNoReplaceAt(int from_dir, const std::string& from, int to_dir,
                               const std::string& to);

// `n` bytes from the system's random source.
std::string RandomBytes(size_t n);
// `n` random lower-case hexadecimal digits.
std::string RandomHex(size_t n);
// `n` random decimal digits.
std::string RandomDigits(size_t n);

// Parent folder and last element of a "/" path.
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);
std::string JoinPath(std::string_view a, std::string_view b);
// An absolute, clean path as the file system sees it: its longest existing prefix resolved
// through symbolic links, the rest kept as written. Touches nothing.
Result<std::string> CanonicalPath(const std::string& absolute);

}  // namespace tovik
