/*
 * Lets GLib decode the URI and split off its host, then copies the path out, for an absent, empty
 * or "localhost" host, before GLib's strings are freed.
 */
#include "platform/file_uri.hpp"

#include <glib.h>

namespace tovik::platform {

std::optional<std::string> LocalFilePath(const std::string& uri) {
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  std::optional<std::string> local;
  if (path != nullptr &&
      (host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0)) {
    local = path;
  }
  g_free(path);
  g_free(host);
  return local;
}

}  // namespace tovik::platform
