// The data folder and the web view's data folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace tovik::app {

struct Folders {
  std::string Data;
  std::string WebView;
};

// Reads an environment variable; nothing when unset.
using Getenv = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> ProcessEnv(const std::string& name);

// With `user_data_dir`: that folder made absolute against `cwd`, and "WebView2" inside it.
// Without: "Tovik" in the user's data folder ($XDG_DATA_HOME or ~/.local/share) and
// "Tovik/WebView2" in the user's cache folder ($XDG_CACHE_HOME or ~/.cache).
// Neither folder is created here.
Result<Folders> FindFolders(const std::string& user_data_dir, const Getenv& env,
                            const std::string& cwd);

// The user's own base folders, as the XDG rules give them.
Result<std::string> DataHome(const Getenv& env);
Result<std::string> CacheHome(const Getenv& env);
Result<std::string> StateHome(const Getenv& env);

// `path` made absolute against `cwd` and cleaned of ".", ".." and repeated slashes.
std::string AbsolutePath(const std::string& path, const std::string& cwd);
Result<std::string> CurrentDir();

}  // namespace tovik::app
