// Folder trees: making a folder with its parents, and removing a folder with everything in it.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/result.hpp"

namespace tovik {

// Makes `path` and any missing parents. A folder that already exists is no error; something
// else in its place is.
Result<void> MakeDirs(const std::string& path, mode_t mode = 0755);

// Removes `path` and, when it is a folder, everything in it. Symbolic links are removed, never
// followed. A missing path is no error. Goes on past failures and reports the first.
Result<void> RemoveAll(const std::string& path);
// The same for the entry `name` of the open folder `dir`; `path` names it in errors.
Result<void> RemoveAllAt(int dir, const std::string& name, const std::string& path);

}  // namespace tovik
