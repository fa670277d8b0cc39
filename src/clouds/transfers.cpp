#include "clouds/transfers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/atomic_write.hpp"
#include "base/beneath.hpp"
#include "base/files.hpp"
#include "clouds/replies.hpp"

namespace tovik::clouds {

int percent(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  return static_cast<int>(done * 100 / total);
}

void report(const std::function<void(int)>& fn, int value) {
  if (fn) fn(value);
}

namespace {

// The bytes [offset, offset + size) of the file, read straight into the sender's buffer.
http::BodyFactory fileRange(const LocalFile& file, int64_t offset, int64_t size) {
  return [fd = file.fd.Get(), path = file.path, offset, size] {
    auto done = std::make_shared<int64_t>(0);
    return http::RequestBody{
        size, [fd, path, offset, size, done](char* buf, size_t cap) -> Result<size_t> {
          const auto want =
              static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(cap), size - *done));
          if (want == 0) return size_t{0};
          ssize_t n;
          do {
            n = ::pread(fd, buf, want, static_cast<off_t>(offset + *done));
          } while (n < 0 && errno == EINTR);
          if (n < 0) {
            return Fail(Errorf("reading file to upload: {}", ErrnoError("read", path, errno)));
          }
          // The size was stated up front: a file that shrank cannot give it.
          if (n == 0) return Fail(Errorf("reading file to upload: {} ended early", path));
          *done += n;
          return static_cast<size_t>(n);
        }};
  };
}

}  // namespace

Result<void> chunks(const LocalFile& file, int64_t chunk_size, const ChunkSender& send) {
  const int64_t total = std::max<int64_t>(file.size, 0);
  int64_t offset = 0;
  do {
    const int64_t size = std::min(chunk_size, total - offset);
    if (auto r = send({offset, size, total, fileRange(file, offset, size)}); !r) return r;
    offset += size;
  } while (offset < total);
  return {};
}

Result<void> writeDownload(const Destination& dest, const http::ReadFunc& read) {
  const std::string path = JoinPath(dest.root, dest.rel);
  const std::string name = BaseName(dest.rel);
  auto root = OpenFile(dest.root, O_RDONLY | O_DIRECTORY);
  if (!root) return Fail(Errorf("creating folder for download: {}", root.error()));
  const size_t slash = dest.rel.rfind('/');
  auto dir =
      MakeDirsBeneath(root->Get(), slash == std::string::npos ? "" : dest.rel.substr(0, slash));
  if (!dir) return Fail(Errorf("creating folder for download: {}", dir.error()));
  const std::string temp = ".tovik-download-" + RandomHex(16);
  auto fill = [&](int fd) -> Result<void> {
    // Small enough to come from the heap's free lists (no fresh pages for each download) and
    // left unfilled.
    constexpr size_t kBuffer = 64 << 10;
    auto buf = std::make_unique_for_overwrite<char[]>(kBuffer);
    for (;;) {
      auto n = read(buf.get(), kBuffer);
      if (!n) return Fail(n.error());
      if (*n == 0) return {};
      if (auto r = WriteAll(fd, std::string_view(buf.get(), *n), temp); !r) return r;
    }
  };
  // Not synced: the cloud keeps the original, and a sync of many small files would wait on the
  // disk once for each of them.
  auto placed =
      WriteFileAtomicAt(dir->Get(), DirName(path), name, fill, {.flush = false, .temp_name = temp});
  if (!placed) {
    const Error& err = placed.error();
    if (Is(err, ErrAtomicCreate)) return Fail(Errorf("creating download file: {}", err));
    if (Is(err, ErrAtomicRename)) return Fail(Errorf("placing download: {}", err));
    return Fail(Errorf("downloading {}: {}", name, err));
  }
  return {};
}

Result<void> saveReply(http::Reply& resp, const std::string& op, const Destination& dest) {
  if (resp.status() < 200 || resp.status() >= 300) return Fail(httpError(op, resp));
  auto r = writeDownload(dest, [&](char* buf, size_t cap) { return resp.Read(buf, cap); });
  resp.Close();
  return r;
}

}  // namespace tovik::clouds
