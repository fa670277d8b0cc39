// A temporary folder of files to upload and download in the adapter tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"
#include "clouds/adapter.hpp"

namespace tovik::clouds::testing {

class LocalFiles {
 public:
  std::string Path(const std::string& name) const { return temp_.Path(name); }
  // Where a download of `name` lands in the folder.
  Destination Into(const std::string& name) const { return {.root = temp_.path(), .rel = name}; }

  // A sparse file of `size` bytes with a marker at its start and end.
  std::string Sparse(int64_t size) const {
    std::string path = Path("sparse-" + std::to_string(size));
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    if (size >= 2) {
      EXPECT_EQ(::pwrite(fd, "A", 1, 0), 1);
      EXPECT_EQ(::pwrite(fd, "Z", 1, size - 1), 1);
    }
    ::close(fd);
    return path;
  }
  // A file holding `bytes`, opened to upload.
  LocalFile Write(const std::string& bytes) const {
    std::string path = Path("local");
    std::ofstream(path, std::ios::binary) << bytes;
    return Open(path);
  }
  static LocalFile Open(const std::string& path) {
    auto fd = OpenFile(path, O_RDONLY);
    if (!fd) throw std::runtime_error(fd.error().Message());
    struct stat st {};
    EXPECT_EQ(::fstat(fd->Get(), &st), 0);
    return {std::move(*fd), static_cast<int64_t>(st.st_size), path};
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  test::TempDir temp_{"cloud-files"};
};

}  // namespace tovik::clouds::testing
