#include "clouds/transfers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_tree.hpp"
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

Result<void> chunks(const std::string& path, size_t chunk_size, const ChunkSender& send) {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return Fail(Errorf("opening file to upload: {}", fd.error()));
  struct stat st {};
  if (::fstat(fd->Get(), &st) != 0) {
    return Fail(Errorf("reading file to upload: {}", ErrnoError("stat", path, errno)));
  }
  const int64_t size = st.st_size;
  std::string buf(chunk_size, '\0');
  int64_t offset = 0;
  do {
    // Fill the buffer as far as the file goes; a short read is only the end.
    size_t got = 0;
    while (got < chunk_size) {
      ssize_t n = ::read(fd->Get(), buf.data() + got, chunk_size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(Errorf("reading file to upload: {}", ErrnoError("read", path, errno)));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (auto r = send(std::string_view(buf.data(), got), offset, size); !r) return r;
    offset += static_cast<int64_t>(got);
    if (got == 0) break;
  } while (offset < size);
  return {};
}

Result<void> writeDownload(const std::string& dest, const ReadFunc& read) {
  std::string dir = DirName(dest);
  if (auto r = MakeDirs(dir); !r)
    return Fail(Errorf("creating folder for download: {}", r.error()));
  std::string temp = JoinPath(dir, ".tovik-download-" + RandomHex(16));
  auto fd = CreateExclusive(temp, 0644);
  if (!fd) return Fail(Errorf("creating download file: {}", fd.error()));
  std::vector<Error> failures;
  std::string buf(1 << 20, '\0');
  for (;;) {
    auto n = read(buf.data(), buf.size());
    if (!n) {
      failures.push_back(n.error());
      break;
    }
    if (*n == 0) break;
    if (auto r = WriteAll(fd->Get(), std::string_view(buf.data(), *n), temp); !r) {
      failures.push_back(r.error());
      break;
    }
  }
  if (auto r = fd->Close(); !r) failures.push_back(r.error());
  if (auto err = Join(std::move(failures))) {
    ::unlink(temp.c_str());
    return Fail(Errorf("downloading {}: {}", BaseName(dest), *err));
  }
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    Error err = ErrnoError("rename", dest, errno);
    ::unlink(temp.c_str());
    return Fail(Errorf("placing download: {}", err));
  }
  return {};
}

Result<void> saveReply(Response& resp, const std::string& op, const std::string& dest) {
  if (resp.status() < 200 || resp.status() >= 300) return Fail(httpError(op, resp));
  auto r = writeDownload(dest, [&](char* buf, size_t cap) { return resp.Read(buf, cap); });
  resp.Close();
  return r;
}

}  // namespace tovik::clouds
