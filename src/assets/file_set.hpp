// The web pages compiled into the program: a read-only set of files rooted at the pages' build
// folder, with an HTTP handler that serves them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/result.hpp"

namespace tovik::assets {

class FileSet {
 public:
  FileSet() = default;
  explicit FileSet(std::map<std::string, std::string, std::less<>> files);

  // Reads the packed form the build makes (see pack_format.hpp). The bytes must outlive the set.
  static Result<FileSet> FromPack(std::string_view pack);

  // `path` is relative to the root, with "/" separators and no leading slash.
  std::optional<std::string_view> Open(std::string_view path) const;
  bool Exists(std::string_view path) const { return Open(path).has_value(); }
  size_t Count() const { return views_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> owned_;
  std::map<std::string, std::string_view, std::less<>> views_;
};

// The pages embedded in this binary.
Result<const FileSet*> Embedded();

// The media type a page file is served with, from its extension.
std::string_view ContentType(std::string_view path);

// Serves GET and HEAD of "/<path>" from `files`; a path ending in "/" serves its index.html.
// Anything else is 404 (or 405 for other methods).
http::Handler PagesHandler(const FileSet& files);

}  // namespace tovik::assets
