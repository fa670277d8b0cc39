// What runs that were killed leave behind: the hidden temporaries that Tovik writes before it
// renames them into place.
#pragma once

#include <time.h>

#include <string>
#include <string_view>

#include "base/log.hpp"

namespace tovik::app {

// Tovik's own folders that hold its temporaries.
struct TempFolders {
  std::string Data;  // settings, cloud tokens, the storage move's journal
  std::string Keys;  // the sealing key
  std::string Root;  // the storage root: its shelf folders and its thumbnail cache
};

// Whether `name` is a temporary that Tovik makes in a folder of that kind.
bool ShelfTemporary(std::string_view name);      // imports, created files, downloads
bool ThumbnailTemporary(std::string_view name);  // previews and failure markers
bool DataTemporary(std::string_view name);       // the data and key folders' files

// Removes Tovik's temporaries whose status last changed before `before` (so none that this run
// is writing) from its own folders: the data and key folders, the thumbnail cache and every
// shelf folder. Only regular files are removed; no link is followed and nothing of another name
// is touched. Failures are logged.
void RemoveTemporaries(const TempFolders& where, timespec before, const Logger& log);

}  // namespace tovik::app
