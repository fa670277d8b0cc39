/*
 * Builds a logger that writes to a file and to standard error. The logger and the returned Close
 * function share the file sink, so it lives as long as either of them.
 */
#include "app/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/files.hpp"

namespace tovik::app {

namespace {

// The file sink owns its descriptor; after Close it writes nothing.
class FileSink : public LogSink {
 public:
  explicit FileSink(UniqueFd fd) : fd_(std::move(fd)) {}
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    // The lock spans the check and the write, so Close cannot release the descriptor in between.
    if (fd_.Valid()) FdLogSink(fd_.Get()).Write(line);
  }
  Result<void> Close() {
    std::lock_guard lock(mu_);
    return fd_.Close();
  }

 private:
  std::mutex mu_;
  UniqueFd fd_;
};

}  // namespace

Result<LogFile> OpenLog(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(DirName(path), ec);
  if (ec) {
    return Fail(
        Errorf("creating log directory: {}", ErrnoError("mkdir", DirName(path), ec.value())));
  }
  int flags = O_WRONLY | O_CREAT | O_APPEND;
  struct stat st {};
  // The size is looked at just once, at opening. A file of exactly kLogSizeLimit bytes is still
  // appended to; a missing one makes stat fail and is created.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > kLogSizeLimit) flags |= O_TRUNC;
  auto fd = OpenFile(path, flags, 0600);
  if (!fd) return Fail(Errorf("opening log: {}", fd.error()));
  auto file = std::make_shared<FileSink>(std::move(*fd));
  auto stderr_sink = std::make_shared<FdLogSink>(STDERR_FILENO);
  return LogFile{Logger({file, stderr_sink}), [file] { return file->Close(); }};
}

}  // namespace tovik::app
