// The one way to write a whole file so that readers see the old content or the new, never a
// part: a temporary beside the target, written, flushed, then renamed over it (or beside it when
// the target must not exist yet).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik {

// The step that failed. An atomic write's error wraps its step's sentinel beside the cause and
// keeps the cause's text, so a caller can say in its own words what went wrong.
inline const Error ErrAtomicCreate = Sentinel("creating the temporary failed");
inline const Error ErrAtomicWrite = Sentinel("writing the temporary failed");
inline const Error ErrAtomicSync = Sentinel("syncing the temporary failed");
inline const Error ErrAtomicClose = Sentinel("closing the temporary failed");
inline const Error ErrAtomicRename = Sentinel("putting the temporary in place failed");

// Streams the new content into the open temporary.
using FileWriter = std::function<Result<void>(int fd)>;

struct AtomicWriteOptions {
  mode_t mode = 0644;
  bool flush = true;    // fsync the file before the rename and the folder after it
  bool replace = true;  // false: ErrExist when the target exists, which is left as it is
  // The temporary's name in the target's folder, for callers whose start-up clean-up knows their
  // own temporaries. It is created once and never over anything already there. Empty: the
  // target's name, a dot, random digits and ".tmp".
  std::string temp_name;
  // Hears that the complete temporary is about to take the target's place.
  std::function<void()> before_rename;
  // Puts the complete temporary in place instead of the rename (a caller that looks for a free
  // name itself); its failure is the rename step's.
  std::function<Result<void>(const std::string& temp)> place;
  // Tests: called before each step ("create", "write", "sync", "close", "rename") and fails it
  // with the error it gives.
  std::function<std::optional<Error>(std::string_view step)> fault;
};

// Writes `data` to a temporary in the target's folder, then renames it to `path`. On failure the
// target is left as it was and the temporary is removed (the error says so when even that
// fails). Once the rename is done the write has succeeded: a folder that can't be flushed
// changes nothing about what the file holds.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data,
                             AtomicWriteOptions options = {});

// The same for the entry `name` of the open folder `dir` (`dir_path` names it in errors). The
// temporary is created without following a link and the rename stays inside `dir`, so a link
// placed in the folder never leads the write elsewhere.
Result<void> WriteFileAtomicAt(int dir, std::string_view dir_path, std::string_view name,
                               std::string_view data, AtomicWriteOptions options = {});
// The same with the content streamed by `write`; its failure is the write step's.
Result<void> WriteFileAtomicAt(int dir, std::string_view dir_path, std::string_view name,
                               const FileWriter& write, AtomicWriteOptions options = {});

}  // namespace tovik
