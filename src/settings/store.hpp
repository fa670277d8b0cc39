// The settings store: the values in memory and in "settings.json".
//
// Readers get a private copy of an immutable snapshot and never wait behind a file write.
// Every change is one locked step: copy, change, normalise, write the file; the new values
// become visible only after the file was written.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "settings/values.hpp"

namespace tovik::settings {

class Store {
 public:
  // Reads the file at `path` over `defaults`. A missing file gives the defaults; one that
  // doesn't decode is moved aside (see Recovered) and the defaults are used. Never writes the
  // settings file.
  static Result<std::unique_ptr<Store>> Open(std::string path, Values defaults);

  // A copy of the current values.
  Values Get() const;

  // Applies `change` to a copy of the current values, normalises it and writes the file; on
  // success the copy becomes current, on failure memory and file keep the former values. The
  // change runs under the store's lock and must not call back into the store.
  Result<void> Update(const std::function<void(Values&)>& change);

  // An Update that restores every default but the storage path.
  Result<void> Reset();

  // The settings file; its folder is the data folder.
  const std::string& Path() const { return path_; }

  // Where an unreadable file was moved at opening, or "".
  const std::string& Recovered() const { return recovered_; }

 private:
  Store(std::string path, Values defaults);
  Result<void> Write(const Values& values) const;

  const std::string path_;
  const Values defaults_;
  std::string recovered_;
  std::mutex update_mu_;           // held for a whole Update, file write included
  mutable std::mutex current_mu_;  // held only to read or swap the snapshot pointer
  std::shared_ptr<const Values> current_;
};

}  // namespace tovik::settings
