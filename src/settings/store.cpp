/*
 * Keeps settings as an immutable snapshot behind a shared pointer and as a file. Open fills the
 * first snapshot from the file or the defaults. Get copies the current one, and Update builds a
 * successor, writes it and then swaps the pointer; Reset goes through Update. Two locks split the
 * work, and Update takes current_mu_ while holding update_mu_, so no code may take them in the
 * reverse order.
 */
#include "settings/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/atomic_write.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"

namespace tovik::settings {

Store::Store(std::string path, Values defaults)
    : path_(std::move(path)),
      defaults_(std::move(defaults)),
      current_(std::make_shared<const Values>(defaults_)) {}

Result<std::unique_ptr<Store>> Store::Open(std::string path, Values defaults) {
  std::unique_ptr<Store> store(new Store(std::move(path), std::move(defaults)));
  auto text = ReadFile(store->path_);
  if (!text) {
    // Only a missing file counts as a first run. Other read failures are returned, so defaults
    // don't stand in for settings that exist but couldn't be read.
    if (Is(text.error(), ErrNotExist)) return store;
    return Fail(Errorf("reading settings: {}", text.error()));
  }
  auto values = ReadValues(*text, store->defaults_);
  if (!values) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The millisecond stamp keeps backups from different openings apart, as in
    // "settings.json.unreadable-1700000000000.bak".
    std::string backup =
        fmt::format("{}.unreadable-{}.bak", store->path_,
                    std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    if (::rename(store->path_.c_str(), backup.c_str()) != 0) {
      Error err = ErrnoError("rename", fmt::format("{} {}", store->path_, backup), errno);
      return Fail(Errorf("settings file is unreadable ({}) and couldn't be moved aside: {}",
                         values.error().Message(), err));
    }
    store->recovered_ = std::move(backup);
    return store;
  }
  store->current_ = std::make_shared<const Values>(std::move(*values));
  return store;
}

Values Store::Get() const {
  std::shared_ptr<const Values> snapshot;
  {
    // Only the pointer is copied under the lock. The shared ownership keeps the snapshot alive for
    // the full copy below, even if an Update swaps it out meanwhile.
    std::lock_guard lock(current_mu_);
    snapshot = current_;
  }
  return *snapshot;
}

Result<void> Store::Update(const std::function<void(Values&)>& change) {
  std::lock_guard lock(update_mu_);
  // Only updates swap the snapshot, and they hold update_mu_.
  Values next = *current_;
  change(next);
  Normalize(next, defaults_);
  // Returning here leaves current_ untouched, so a failed write changes nothing for readers.
  if (auto r = Write(next); !r) return r;
  auto snapshot = std::make_shared<const Values>(std::move(next));
  std::lock_guard swap(current_mu_);
  current_ = std::move(snapshot);
  return {};
}

Result<void> Store::Reset() {
  return Update([this](Values& v) {
    // The path is taken out first because assigning the defaults overwrites every field.
    std::string storage = std::move(v.StoragePath);
    v = defaults_;
    v.StoragePath = std::move(storage);
  });
}

Result<void> Store::Write(const Values& values) const {
  const std::string text = WriteValues(values);
  const std::string dir = DirName(path_);
  if (auto r = MakeDirs(dir); !r) return Fail(Errorf("creating settings directory: {}", r.error()));

  if (auto r = WriteFileAtomic(path_, text, {.mode = 0600}); !r) {
    return Fail(Errorf("writing settings: {}", r.error()));
  }
  return {};
}

}  // namespace tovik::settings
