// The thumbnail cache: small PNG previews of stored files that the pages cannot show by
// themselves (PDFs, design files, videos, office documents) and copies of stored images fitted to
// their tiles, kept in ".thumbnails" of the storage root under a key of the file's path,
// modification time and size, so they stay valid across restarts and go stale by themselves when
// a file changes. Two workers make missing previews from a list of sources tried in order and
// fit the images themselves, and a report follows each finished batch.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/context.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "domain/records.hpp"
#include "imaging/imaging.hpp"
#include "storage/thumbnails.hpp"
#include "thumbs/tiles.hpp"

namespace tovik::thumbs {

inline const Error ErrNoPreview = Sentinel("thumbs: no preview");
// Wrapped by a source that could not run at all: its failure says nothing about the file, so
// no failure marker is written.
inline const Error ErrSourceUnavailable = Sentinel("thumbs: source unavailable");

// Previews fit this many pixels a side.
inline constexpr int kSize = 256;
// Files above this size (100 MiB) get no preview.
inline constexpr int64_t kMaxFileSize = 104'857'600;

// Makes a preview of the file at an absolute path, at most `size` pixels a side: an image; no
// image and no error when the file is not of this source's kind; or an error.
using Source = std::function<Result<std::optional<imaging::Image>>(
    const Context& ctx, const std::string& path, int size)>;

struct Options {
  // The storage root, asked at every use.
  std::function<std::string()> Root;
  std::vector<Source> Sources;
  // Called after the workers went idle with previews written; may be empty.
  std::function<void()> OnUpdated;
  // The display's scale (device pixels per CSS pixel) that image files' tiles are fitted for,
  // asked at every use; without it image files get no copies.
  std::function<int()> TileScale;
  Logger Log;
  // From the workers going idle to OnUpdated, on this clock.
  Duration ReportDelay = std::chrono::milliseconds(300);
  std::shared_ptr<tovik::Clock> Clock = SystemClock();
};

// Whether files of this name get a preview (by their extension).
bool Needs(std::string_view name);

// The cache key of a file version: the hexadecimal SHA-1 of its absolute path, its modification
// time in milliseconds and its size.
std::string key(const std::string& abs, const timespec& mtime, int64_t size);

class Cache : public storage::Thumbnails {
 public:
  explicit Cache(Options opts);
  ~Cache() override;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // Sets thumbnailPath on records whose preview or tile copy exists and queues the others that
  // need one.
  std::vector<domain::StoredFile> Attach(
      std::vector<domain::StoredFile> files,
      const std::function<Result<std::string>(const domain::StoredFile&)>& abs_path);
  // The thumbnailPath of an existing preview or tile copy, or "".
  std::string Lookup(const std::string& abs);
  // The thumbnailPath, making the preview or tile copy when it is missing.
  Result<std::string> Ensure(const Context& ctx, const std::string& abs);
  // Runs the two workers until the context ends.
  void Run(const Context& ctx);

  void Forget(const std::string& abs) override;
  void ForgetRelative(const std::string& thumbnail_path) override;
  void Move(const std::string& old_path, const std::string& new_path) override;

 private:
  std::string dir() const;
  // The box of the tile copies of files of this name, when they get them.
  std::optional<TileBox> tileBox(std::string_view name) const;
  // The cache file name of a version (`key`) of the file at `abs`: its tile copy's or its
  // preview's.
  std::string nameFor(const std::string& abs, const std::string& key) const;
  // The thumbnailPath of the file's preview or tile copy in the open cache folder, or "".
  std::string lookupIn(int folder, const std::string& abs) const;
  // The stored image at `abs` fitted to its tile; nothing when it is no larger than that.
  Result<std::optional<imaging::Image>> fitStored(const std::string& abs, TileBox box);
  void enqueue(const std::vector<std::string>& paths);
  void work(const Context& ctx);
  std::optional<std::string> next();
  void done(const std::string& path, bool succeeded);
  void report();
  Result<void> write(const std::string& name, const imaging::Image& image);
  Result<void> mark(const std::string& key);

  const Options opts_;
  std::mutex mu_;
  std::deque<std::string> queue_;
  std::set<std::string> queued_;
  int busy_ = 0;
  // Cache file names tried in this run or known to have a failure marker.
  std::set<std::string> attempted_;
  bool wrote_ = false;
  bool refreshing_ = false;
  bool wake_ = false;
  std::condition_variable woken_;
  std::unique_ptr<ClockTimer> report_;
  // Report callbacks armed and not yet finished; the destructor waits for them.
  int reports_in_flight_ = 0;
  std::condition_variable reported_;
};

}  // namespace tovik::thumbs
