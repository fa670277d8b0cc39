// Progress of batches shown in the toast.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service/interfaces.hpp"

namespace tovik::service {

inline constexpr int64_t kHeavyBatchBytes = 20'971'520;
inline constexpr size_t kHeavyBatchFiles = 20;

// Only a batch this large shows its progress in the toast.
inline bool heavyBatch(int64_t total_bytes, size_t count) {
  return total_bytes > kHeavyBatchBytes || count >= kHeavyBatchFiles;
}

// `total` plus a size a page gave: negative sizes count as 0 and the sum stops at the largest
// value instead of overflowing.
int64_t addSize(int64_t total, int64_t size);

// The toast's whole percentage from a page's number: clamped to 0..100 first (NaN gives 0),
// then truncated towards zero.
int toastPercent(double percent);

// Turns done/total byte counts into whole percentages and reports each new one once.
class percentReporter {
 public:
  explicit percentReporter(std::function<void(int)> report) : report_(std::move(report)) {}
  void operator()(int64_t done, int64_t total);

 private:
  std::function<void(int)> report_;
  std::optional<int> last_;
};

// The toast title of a batch: the one file's name, or "%d files".
std::string batchTitle(size_t count, const std::string& only_name);

// The sizes of `items` (as `size` gives each) added with addSize.
template <class Items, class Size>
int64_t sumSizes(const Items& items, Size size) {
  int64_t total = 0;
  for (const auto& item : items) total = addSize(total, std::invoke(size, item));
  return total;
}

// "%d of %d files failed", or "" when none failed.
std::string failedText(size_t failed, size_t total);

// What a batch's toast shows.
struct batchHeading {
  std::string title;
  std::string folder;  // the shelf folder's name
  std::string dir;     // the folder the toast's button opens, or ""
  std::string verb;    // "Adding", "Copying", ...
};

// One batch's toast: shown at once when forced or heavy, then progress in whole percentages
// while it is shown, and one end.
class batchToast {
 public:
  batchToast(Toast& toast, batchHeading heading, int64_t bytes, size_t count, bool forced);
  batchToast(const batchToast&) = delete;
  batchToast& operator=(const batchToast&) = delete;

  // `done` of `total` (any unit); sends each new percentage once, only while shown.
  void progress(int64_t done, int64_t total);
  // `done` of the batch's bytes.
  void bytesDone(int64_t done) { progress(done, bytes_); }
  // Byte progress within one file of the batch, counted on from `before` towards the batch's
  // bytes; nothing while hidden.
  std::function<void(int64_t)> fileBytes(int64_t before);
  // Ends a batch that shows only when heavy: done, or how many of `total` failed.
  void end(size_t failed, size_t total);
  // Ends a job, whose failure always shows: an empty message is success.
  void finish(const std::string& message);

 private:
  void show();

  Toast& toast_;
  batchHeading heading_;
  int64_t bytes_;
  bool visible_ = false;
  percentReporter report_;
};

}  // namespace tovik::service
