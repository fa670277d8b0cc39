// ChangeIgnorer: how the file store tells the storage watcher about the changes it is about to
// make itself, so they are not reported back as outside changes.
#pragma once

#include <string>

namespace tovik::storage {

class ChangeIgnorer {
 public:
  virtual ~ChangeIgnorer() = default;
  // `path` (absolute) and its parent folder are not reported for a short while. Called before
  // the change is made.
  virtual void IgnoreChanges(const std::string& path) = 0;
};

}  // namespace tovik::storage
