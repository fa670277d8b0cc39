// Disk primitives of the store: folder reading, exclusive creation, temporary names, no-replace
// renames with retries, and copying.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>

#include "base/beneath.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

// In-kernel copies move this much between cancellation checks.
constexpr size_t kCopyChunk = 8 << 20;
// Reads and writes go through one buffer of this size.
constexpr size_t kBufferBytes = 256 << 10;

// Sorts entries by name in byte order. A folder's names mostly share a beginning (a camera's all
// start "IMG_2024") and differ soon after it, so each is compared first by the eight bytes after
// the folder's common prefix, read as one number, and by what follows only where those are the
// same: an integer comparison in place of most string comparisons, and no entry moved but once.
void sortByName(std::vector<DirEntry>& entries) {
  if (entries.size() < 2) return;
  const std::string_view first = entries.front().name;
  size_t common = first.size();
  for (const DirEntry& e : entries) {
    common = static_cast<size_t>(
        std::ranges::mismatch(first.substr(0, common), std::string_view(e.name)).in1 -
        first.begin());
  }
  struct Keyed {
    uint64_t key;
    size_t at;
  };
  std::vector<Keyed> keyed(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string_view rest = std::string_view(entries[i].name).substr(common);
    // A name that ends within the eight bytes is padded with zero bytes, which no name holds,
    // so it comes before every longer name it begins.
    uint64_t key = 0;
    for (size_t b = 0; b < 8; ++b) {
      key = key << 8 | (b < rest.size() ? static_cast<unsigned char>(rest[b]) : 0u);
    }
    keyed[i] = {key, i};
  }
  auto tail = [&](const Keyed& k) {
    const std::string_view name = entries[k.at].name;
    return name.substr(std::min(name.size(), common + 8));
  };
  std::ranges::sort(keyed, [&](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : tail(a) < tail(b);
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(entries[k.at]));
  entries = std::move(sorted);
}

}  // namespace

Result<std::vector<DirEntry>> readEntries(int dir_fd, const std::string& path) {
  // Read straight from the descriptor: a stream over a duplicate costs four more system calls
  // per folder, which a listing of many small folders notices.
  if (::lseek(dir_fd, 0, SEEK_SET) < 0) return Fail(ErrnoError("open", path, errno));
  alignas(dirent64) char buf[32 << 10];
  std::vector<DirEntry> entries;
  for (;;) {
    ssize_t n = ::getdents64(dir_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError("readdirent", path, errno));
    }
    if (n == 0) break;
    // Records are 24 bytes and up; short names take 32.
    entries.reserve(entries.size() + static_cast<size_t>(n) / 32);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      entries.push_back({std::string(name), type});
    }
  }
  sortByName(entries);
  return entries;
}

Result<UniqueFd> createFresh(int dir_fd, const std::string& name, mode_t mode) {
  return OpenBeneath(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL, mode);
}

Result<Created> createUnique(int dir_fd, const std::string& folder, const std::string& name,
                             const std::function<void(const std::string&)>& before) {
  for (int n = 0; n < kCandidates; ++n) {
    std::string candidate = candidateName(name, n);
    std::string path = JoinPath(folder, candidate);
    if (before) before(path);
    auto fd = createFresh(dir_fd, candidate);
    if (fd) return Created{std::move(*fd), std::move(path)};
    if (!Is(fd.error(), ErrExist)) return Fail(Errorf("creating {}: {}", path, fd.error()));
  }
  return Fail(Errorf("{}: {} in {}", ErrNoFreeName, name, folder));
}

std::string tempName() { return ".tovik-import-" + RandomHex(32); }

Result<void> renameRetrying(const Context& ctx, const std::function<Result<void>()>& rename) {
  for (int attempt = 1;; ++attempt) {
    auto r = rename();
    if (r || attempt == 5 || !Is(r.error(), ErrBusy)) return r;
    if (!ctx.Clock().Sleep(std::chrono::milliseconds(100 * attempt), ctx)) return Fail(*ctx.Err());
  }
}

Result<Source> openSource(const std::string& path) {
  // Non-blocking, so a FIFO or a device offered as a file cannot stall the open.
  return asSource(OpenFile(path, O_RDONLY | O_NONBLOCK), path);
}

Result<Source> asSource(Result<UniqueFd> fd, const std::string& path) {
  if (!fd) return Fail(Errorf("opening import source: {}", fd.error()));
  Source source{std::move(*fd)};
  if (::fstat(source.fd.Get(), &source.st) != 0) {
    return Fail(Errorf("reading import source: {}", ErrnoError("stat", path, errno)));
  }
  if (!S_ISREG(source.st.st_mode)) {
    return Fail(Errorf("reading import source: {} is not a regular file", path));
  }
  return source;
}

namespace {

// Copies bytes [from, to) of `in` to the same place in `out`, or until the end of `in` when it
// comes first: in-kernel copies in large chunks, else reads and writes. Gives where it stopped.
Result<off_t> copyRange(const Context& ctx, int in, int out, off_t from, off_t to, bool& in_kernel,
                        std::unique_ptr<char[]>& buffer, const Progress& progress) {
  off_t offset = from;
  while (offset < to) {
    if (auto err = ctx.Err()) return Fail(*err);
    size_t want = static_cast<size_t>(to - offset);
    ssize_t n;
    if (in_kernel) {
      loff_t in_off = offset, out_off = offset;
      n = ::copy_file_range(in, &in_off, out, &out_off, std::min(want, kCopyChunk), 0);
      bool unsupported = n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                   errno == EOPNOTSUPP || errno == EPERM);
      // Some file systems report nothing to copy for files whose size they don't know.
      bool nothing = n == 0 && offset == from;
      if (unsupported || nothing) {
        in_kernel = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(ErrnoError("copy", "data", errno));
    } else {
      if (!buffer) buffer = std::make_unique<char[]>(kBufferBytes);
      n = ::pread(in, buffer.get(), std::min(want, kBufferBytes), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(ErrnoError("read", "source", errno));
      for (ssize_t done = 0; done < n;) {
        ssize_t w =
            ::pwrite(out, buffer.get() + done, static_cast<size_t>(n - done), offset + done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return Fail(ErrnoError("write", "target", errno));
        done += w;
      }
    }
    if (n == 0) break;
    offset += n;
    if (progress) progress(n);
  }
  return offset;
}

}  // namespace

Result<void> copyData(const Context& ctx, int in, int out, const Progress& progress) {
  if (auto err = ctx.Err()) return Fail(*err);
  struct stat st {};
  if (::fstat(in, &st) != 0) return Fail(ErrnoError("stat", "source", errno));
  if (::ioctl(out, FICLONE, in) == 0) {
    if (progress && st.st_size > 0) progress(st.st_size);
    return {};
  }
  // Only the data is copied: holes stay holes, as cp leaves them, so a sparse file takes no more
  // disk in the shelf than where it came from.
  std::unique_ptr<char[]> buffer;
  bool in_kernel = true;
  off_t offset = 0;
  for (;;) {
    off_t data = ::lseek(in, offset, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // the rest is a hole
    off_t hole = data < 0 ? -1 : ::lseek(in, data, SEEK_HOLE);
    // Without a map of its data the file is read to its end as it stands.
    if (data < 0 || hole < 0) {
      data = offset;
      hole = std::numeric_limits<off_t>::max();
    }
    if (progress && data > offset) progress(data - offset);
    auto copied = copyRange(ctx, in, out, data, hole, in_kernel, buffer, progress);
    if (!copied) return Fail(copied.error());
    offset = *copied;
    if (offset < hole) break;  // the end came first
  }
  // A hole at the end has no data to copy; the size makes it.
  if (::fstat(in, &st) != 0) return Fail(ErrnoError("stat", "source", errno));
  if (st.st_size > offset) {
    if (progress) progress(st.st_size - offset);
    if (::ftruncate(out, st.st_size) != 0) return Fail(ErrnoError("truncate", "target", errno));
  }
  return {};
}

Writer copyInto(const Context& ctx, const Source& source, std::string source_name, std::string temp,
                const Progress& progress) {
  return [&ctx, &source, name = std::move(source_name), temp = std::move(temp),
          &progress](int fd) -> Result<void> {
    if (auto r = copyData(ctx, source.fd.Get(), fd, progress); !r) {
      return Fail(Errorf("copying {}: {}", name, r.error()));
    }
    const timespec times[2] = {{0, UTIME_OMIT}, source.st.st_mtim};
    if (::futimens(fd, times) != 0) {
      return Fail(Errorf("keeping modification time: {}", ErrnoError("chtimes", temp, errno)));
    }
    return {};
  };
}

Error tempError(const Error& err) {
  if (Is(err, ErrAtomicCreate)) return Errorf("creating temp file: {}", err);
  return err;
}

}  // namespace tovik::storage
