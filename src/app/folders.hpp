// The data folder and the web view's data folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/xdg.hpp"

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

// `path` made absolute against `cwd` and cleaned of ".", ".." and repeated slashes.
std::string AbsolutePath(const std::string& path, const std::string& cwd);
Result<std::string> CurrentDir();

}  // namespace tovik::app
