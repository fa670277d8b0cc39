// The Linux WatchFunc: a recursive inotify watch.
#pragma once

#include <string>

#include "storage/watcher.hpp"

namespace tovik::storage {

// Watches `dir` and every folder below it (one inotify watch per folder, kept up to date as
// folders are created, moved and removed) and sends each changed entry's path relative to
// `dir`. Lost events (queue overflow) send "" and the folders are walked again. The folder
// itself being removed or moved away, or a watch that cannot be added, is a failure. Ends,
// without an error, as soon as the context ends.
Result<void> InotifyWatch(const Context& ctx, const std::string& dir, ChangeQueue& out);

}  // namespace tovik::storage
