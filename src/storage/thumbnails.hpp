// Thumbnails: the hooks through which the file store keeps the thumbnail cache in step with the
// files it deletes, moves and renames.
#pragma once

#include <string>

namespace tovik::storage {

class Thumbnails {
 public:
  virtual ~Thumbnails() = default;
  // Deletes the thumbnail and failure marker of a stored file; called while the file still
  // exists, since its key comes from the file's status.
  virtual void Forget(const std::string& abs_path) = 0;
  // Deletes the thumbnail a record's thumbnailPath names, only inside the cache folder.
  virtual void ForgetRelative(const std::string& thumbnail_path) = 0;
  // Carries the thumbnail and failure marker over after `old_path` was renamed to `new_path`.
  virtual void Move(const std::string& old_path, const std::string& new_path) = 0;
};

}  // namespace tovik::storage
