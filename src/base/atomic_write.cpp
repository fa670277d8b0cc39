/*
 * Writes a file by filling a temporary in the target's folder and then moving it into place. The
 * public functions all end in writeAt, which runs create, write, sync, close and rename in that
 * order and stops at the first failure. Once the temporary exists, a failure in a later step leads
 * to one shared clean-up that removes it.
 */
#include "base/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"

namespace tovik {
namespace {

// Writes through `write`, which gets the open temporary and the path that names it in errors.
Result<void> writeAt(int dir, std::string_view dir_path, std::string_view name,
                     const std::function<Result<void>(int fd, const std::string& shown)>& write,
                     const AtomicWriteOptions& options) {
  // Runs one step. An injected fault takes the place of the step's work, and a failure keeps its
  // message but also matches the step's sentinel.
  auto step = [&](std::string_view at, const Error& kind, auto&& run) -> Result<void> {
    Result<void> done = [&]() -> Result<void> {
      if (options.fault) {
        if (auto err = options.fault(at)) return Fail(*err);
      }
      return run();
    }();
    if (!done) return Fail(Error::Wrapping(done.error().Message(), {done.error(), kind}));
    return done;
  };
  const std::string target(name);
  const bool named = !options.temp_name.empty();
  std::string temp = options.temp_name;
  UniqueFd fd;
  Result<void> done = step("create", ErrAtomicCreate, [&]() -> Result<void> {
    // A random name that is taken gets a fresh one on the next attempt, up to 16 in all. O_EXCL
    // makes openat fail on an existing entry, even a link.
    for (int attempt = 0; attempt < 16; ++attempt) {
      if (!named) temp = target + "." + RandomDigits(10) + ".tmp";
      int raw = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         options.mode);
      if (raw >= 0) {
        fd = UniqueFd(raw);
        return {};
      }
      // A name of the caller's that is taken belongs to someone else: it is no temporary of ours.
      if (errno != EINTR && (errno != EEXIST || named)) break;
    }
    return Fail(ErrnoError("create", JoinPath(dir_path, temp), errno));
  });
  // This returns before the clean-up below, which would otherwise unlink an entry this call did
  // not create.
  if (!done) return done;

  const std::string shown = JoinPath(dir_path, temp);
  done = step("write", ErrAtomicWrite, [&] { return write(fd.Get(), shown); });
  // The sync comes before the rename so that, after a crash, the target's name can't stand for
  // content that never reached the disk.
  if (done && options.flush) {
    done = step("sync", ErrAtomicSync, [&]() -> Result<void> {
      if (::fsync(fd.Get()) != 0) return Fail(ErrnoError("sync", shown, errno));
      return {};
    });
  }
  // Closing is a step of its own because close can still report a write error.
  if (done) done = step("close", ErrAtomicClose, [&] { return fd.Close(); });
  if (done) {
    if (options.before_rename) options.before_rename();
    done = step("rename", ErrAtomicRename, [&]() -> Result<void> {
      // A `place` callback takes precedence, so `replace` has no effect when one is set.
      if (options.place) return options.place(temp);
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
    // ENOENT is accepted because the temporary may already be gone, for instance when `place`
    // moved it and then failed.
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

}  // namespace

Result<void> WriteFileAtomicAt(int dir, std::string_view dir_path, std::string_view name,
                               std::string_view data, AtomicWriteOptions options) {
  return writeAt(
      dir, dir_path, name,
      [data](int fd, const std::string& shown) { return WriteAll(fd, data, shown); }, options);
}

Result<void> WriteFileAtomicAt(int dir, std::string_view dir_path, std::string_view name,
                               const FileWriter& write, AtomicWriteOptions options) {
  return writeAt(
      dir, dir_path, name, [&write](int fd, const std::string&) { return write(fd); }, options);
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data,
                             AtomicWriteOptions options) {
  const std::string dir = DirName(path);
  // The folder stays open until the write is done. If it can't be opened, the error is returned as
  // it is, without a step's sentinel.
  auto dir_fd = OpenFile(dir, O_RDONLY | O_DIRECTORY);
  if (!dir_fd) return Fail(dir_fd.error());
  return WriteFileAtomicAt(dir_fd->Get(), dir, BaseName(path), data, std::move(options));
}

}  // namespace tovik
