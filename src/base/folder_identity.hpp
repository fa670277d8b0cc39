// Folders told apart by what they are, not by how they are named: a bind mount, a symbolic
// link or a second spelling reaches the same folder under another path, and only the device and
// inode numbers of the folder and of the folders above it say where it really lies.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.hpp"

namespace tovik {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// What the absolute `path` names, links followed; ErrNotExist when nothing is there.
Result<FileId> IdentityOf(const std::string& path);

// The identities of the folder the absolute `path` names (of its longest existing prefix when it
// does not exist yet) and of every real folder above it up to the file-system root. Parents are
// the folders' own "..", so a link's target counts and not the path's text; where a bind mount
// shows a folder of a file system that is also mounted elsewhere, the walk goes on above the
// folder it shows there.
Result<std::vector<FileId>> Lineage(const std::string& path);

// Whether the absolute, clean `path` (or the place where it would be made) is the folder `dir`
// or lies inside it, judged by identity; where `dir` does not exist yet, by the paths' text.
Result<bool> InsideFolder(const std::string& path, const std::string& dir);

}  // namespace tovik
