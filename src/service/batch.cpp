#include "service/batch.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tovik::service {

void percentReporter::operator()(int64_t done, int64_t total) {
  int percent = total < 1 ? 100 : static_cast<int>(std::min<int64_t>(100, done * 100 / total));
  if (last_ == percent) return;
  last_ = percent;
  report_(percent);
}

std::string batchTitle(size_t count, const std::string& only_name) {
  return count == 1 ? only_name : fmt::format("{} files", count);
}

}  // namespace tovik::service
