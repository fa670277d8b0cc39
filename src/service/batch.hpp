// Progress of batches shown in the toast.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

}  // namespace tovik::service
