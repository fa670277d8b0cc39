// The data folder and the web view's data folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/xdg.hpp"
#include "storage/store.hpp"

namespace tovik::app {

struct Folders {
  std::string Data;
  std::string WebView;
};

// With `user_data_dir`: that folder made absolute against `cwd`, and "WebView2" inside it.
// Without: "Tovik" in the user's data folder ($XDG_DATA_HOME or ~/.local/share) and
// "Tovik/WebView2" in the user's cache folder ($XDG_CACHE_HOME or ~/.cache).
// Neither folder is created here.
Result<Folders> FindFolders(const std::string& user_data_dir, const Getenv& env,
                            const std::string& cwd);

// The folders of Tovik's own that never hold the storage: the log folder and the cache folder
// that holds the web view's data ("Tovik" in the user's cache folder, or the web view's folder
// itself when it lies in the data folder, which is the default storage location).
std::vector<storage::OwnFolder> OwnFolders(const std::string& data_dir,
                                           const std::string& web_view_dir);

// The folder of the sealing key that guards the cloud tokens; "" when it can't be found.
std::string KeyFolder();

// `path` made absolute against `cwd` and cleaned of ".", ".." and repeated slashes.
std::string AbsolutePath(const std::string& path, const std::string& cwd);
Result<std::string> CurrentDir();

}  // namespace tovik::app
