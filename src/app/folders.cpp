/*
 * Works out the folders for the program's data, logs, cache and web view. A folder given by the
 * user is made absolute and holds the web view's folder too; without one, the data and cache homes
 * come from the environment.
 */
#include "app/folders.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files.hpp"
#include "secrets/secrets.hpp"

namespace tovik::app {

// Works on the text alone, so ".." removes the part before it even if that is a symbolic link.
// "data/../mine/" in "/w" gives "/w/mine".
std::string AbsolutePath(const std::string& path, const std::string& cwd) {
  std::string joined = !path.empty() && path.front() == '/' ? path : cwd + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  // With `<=`, a trailing slash yields one last empty part, which is skipped.
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      // At the root, ".." has nothing to remove and stays there.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::vector<storage::OwnFolder> OwnFolders(const std::string& data_dir,
                                           const std::string& web_view_dir) {
  std::string cache = DirName(web_view_dir);
  // For "/d/WebView2" inside the data folder "/d", the parent would be all the data, so only the
  // web view's folder counts as cache.
  if (cache == data_dir) cache = web_view_dir;
  return {{JoinPath(data_dir, "logs"), "log folder"}, {cache, "cache folder"}};
}

std::string KeyFolder() {
  auto key = secrets::DefaultKeyPath();
  return key ? DirName(*key) : "";
}

Result<std::string> CurrentDir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    // ERANGE means the buffer was too small, so it is doubled and tried again.
    if (errno != ERANGE) return Fail(ErrnoError("getwd", ".", errno));
    buf.resize(buf.size() * 2);
  }
}

Result<Folders> FindFolders(const std::string& user_data_dir, const Getenv& env,
                            const std::string& cwd) {
  if (!user_data_dir.empty()) {
    std::string data = AbsolutePath(user_data_dir, cwd);
    return Folders{data, JoinPath(data, "WebView2")};
  }
  auto data = DataHome(env);
  if (!data) return Fail(Errorf("finding %APPDATA%: {}", data.error()));
  auto cache = CacheHome(env);
  if (!cache) return Fail(Errorf("finding %LOCALAPPDATA%: {}", cache.error()));
  return Folders{JoinPath(*data, "Tovik"), JoinPath(JoinPath(*cache, "Tovik"), "WebView2")};
}

}  // namespace tovik::app
