#include "service/batch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovik::service {

int64_t addSize(int64_t total, int64_t size) {
  int64_t sum = 0;
  if (__builtin_add_overflow(total, std::max<int64_t>(size, 0), &sum)) {
    return std::numeric_limits<int64_t>::max();
  }
  return sum;
}

int toastPercent(double percent) {
  if (std::isnan(percent)) return 0;
  return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

void percentReporter::operator()(int64_t done, int64_t total) {
  // In 128 bits, so done x 100 cannot overflow near the largest sizes.
  __extension__ typedef __int128 wide;
  int percent = total < 1 ? 100 : static_cast<int>(std::min<wide>(100, wide{done} * 100 / total));
  if (last_ == percent) return;
  last_ = percent;
  report_(percent);
}

std::string batchTitle(size_t count, const std::string& only_name) {
  return count == 1 ? only_name : fmt::format("{} files", count);
}

}  // namespace tovik::service
