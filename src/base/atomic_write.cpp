#include "base/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"

namespace tovik {

Result<void> WriteFileAtomicAt(int dir, std::string_view dir_path, std::string_view name,
                               std::string_view data, AtomicWriteOptions options) {
  auto step = [&](std::string_view at, auto&& run) -> Result<void> {
    if (options.fault) {
      if (auto err = options.fault(at)) return Fail(*err);
    }
    return run();
  };
  const std::string target(name);
  std::string temp;
  UniqueFd fd;
  Result<void> done = step("create", [&]() -> Result<void> {
    for (int attempt = 0; attempt < 16; ++attempt) {
      temp = target + "." + RandomDigits(10) + ".tmp";
      int raw = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         options.mode);
      if (raw >= 0) {
        fd = UniqueFd(raw);
        return {};
      }
      if (errno != EEXIST && errno != EINTR) break;
    }
    return Fail(ErrnoError("create", JoinPath(dir_path, temp), errno));
  });
  if (!done) return done;

  const std::string shown = JoinPath(dir_path, temp);
  done = step("write", [&] { return WriteAll(fd.Get(), data, shown); });
  if (done && options.flush) {
    done = step("sync", [&]() -> Result<void> {
      if (::fsync(fd.Get()) != 0) return Fail(ErrnoError("sync", shown, errno));
      return {};
    });
  }
  if (done) done = step("close", [&] { return fd.Close(); });
  if (done) {
    done = step("rename", [&]() -> Result<void> {
      if (!options.replace) return RenameNoReplaceAt(dir, temp, dir, target);
      if (::renameat(dir, temp.c_str(), dir, target.c_str()) != 0) {
        return Fail(ErrnoError("rename", shown + " " + JoinPath(dir_path, target), errno));
      }
      return {};
    });
  }
  if (!done) {
    // The close's own failure would only hide the one that matters.
    (void)fd.Close();
    if (::unlinkat(dir, temp.c_str(), 0) != 0 && errno != ENOENT) {
      Error left = ErrnoError("remove", shown, errno);
      return Fail(Errorf("{} (temporary {} left behind: {})", done.error(), shown, left.Message()));
    }
    return done;
  }
  // The file is in place; a folder that can't be flushed changes nothing about what it holds.
  if (options.flush) (void)::fsync(dir);
  return {};
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data,
                             AtomicWriteOptions options) {
  const std::string dir = DirName(path);
  auto dir_fd = OpenFile(dir, O_RDONLY | O_DIRECTORY);
  if (!dir_fd) return Fail(dir_fd.error());
  return WriteFileAtomicAt(dir_fd->Get(), dir, BaseName(path), data, std::move(options));
}

}  // namespace tovik
