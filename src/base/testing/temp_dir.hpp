// A fresh folder under /tmp for one test, removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::test {

class TempDir {
 public:
  // Named "/tmp/tovik-<tag>-XXXXXX", so a test leaves a recognisable trace if it is killed.
  explicit TempDir(std::string_view tag) : TempDir(tag, "/tmp") {}
  // Under `parent` instead, such as /dev/shm for a folder on another file system.
  TempDir(std::string_view tag, std::string_view parent) {
    std::string tmpl = std::string(parent) + "/tovik-" + std::string(tag) + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    if (path_.empty()) return;
    // A test may have taken its own rights away to provoke a failure.
    ::chmod(path_.c_str(), 0700);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }
  // The names directly inside, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// A folder on another file system than `than` (/dev/shm, a memory file system), or null when
// the machine has none, for tests of moves that must copy.
inline std::unique_ptr<TempDir> OnOtherFileSystem(std::string_view tag, const std::string& than) {
  struct stat here {
  }, shm{};
  if (::stat(than.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    return nullptr;
  }
  auto dir = std::make_unique<TempDir>(tag, "/dev/shm");
  if (dir->path().empty()) return nullptr;
  return dir;
}

}  // namespace tovik::test
