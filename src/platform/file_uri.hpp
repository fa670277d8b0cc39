// Local files named by "file:" URIs, as drops and the clipboard hand them over.
#pragma once

#include <optional>
#include <string>

namespace tovik::platform {

// The local path a "file:" URI names. None for another scheme, for an address that does not
// decode, and for a host other than "localhost": "file://otherhost/path" is a file of another
// machine, never the local "/path".
std::optional<std::string> LocalFilePath(const std::string& uri);

}  // namespace tovik::platform
