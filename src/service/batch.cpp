/*
 * Turns byte and failure counts into what a batch's toast shows. A batchToast settles in its
 * constructor whether it starts visible; progress then passes through its percentReporter, which
 * drops repeats, and end or finish closes it. The functions from fileBytes point back to the
 * batchToast, so it must outlive them.
 */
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
  // NaN would pass through clamp, and converting it to int is undefined.
  if (std::isnan(percent)) return 0;
  return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

void percentReporter::operator()(int64_t done, int64_t total) {
  // In 128 bits, so done x 100 cannot overflow near the largest sizes.
  __extension__ typedef __int128 wide;
  // An empty total counts as complete, which also avoids dividing by zero. 5 of 8 gives 62, and 9
  // of 8 stops at 100.
  int percent = total < 1 ? 100 : static_cast<int>(std::min<wide>(100, wide{done} * 100 / total));
  // `last_` starts empty, so a first 0 is still reported.
  if (last_ == percent) return;
  last_ = percent;
  report_(percent);
}

std::string batchTitle(size_t count, const std::string& only_name) {
  return count == 1 ? only_name : fmt::format("{} files", count);
}

std::string failedText(size_t failed, size_t total) {
  return failed == 0 ? std::string() : fmt::format("{} of {} files failed", failed, total);
}

batchToast::batchToast(Toast& toast, batchHeading heading, int64_t bytes, size_t count, bool forced)
    : toast_(toast),
      heading_(std::move(heading)),
      bytes_(bytes),
      report_([this](int percent) { toast_.ToastProgress(percent); }) {
  if (forced || heavyBatch(bytes, count)) show();
}

void batchToast::progress(int64_t done, int64_t total) {
  if (visible_) report_(done, total);
}

std::function<void(int64_t)> batchToast::fileBytes(int64_t before) {
  // The result is an empty function while hidden; it must be tested before it is called.
  if (!visible_) return nullptr;
  // `n` is an increment: with `before` 100, chunks of 30 and 20 report 130, then 150.
  return [this, before, mine = int64_t{0}](int64_t n) mutable {
    mine = addSize(mine, n);
    report_(addSize(before, mine), bytes_);
  };
}

void batchToast::end(size_t failed, size_t total) {
  if (!visible_) return;
  if (failed == 0) {
    toast_.ToastDone();
  } else {
    toast_.ToastError(failedText(failed, total));
  }
}

void batchToast::finish(const std::string& message) {
  if (message.empty()) {
    if (visible_) toast_.ToastDone();
    return;
  }
  // A failure must be seen even if the batch was too small to show.
  if (!visible_) show();
  toast_.ToastError(message);
}

void batchToast::show() {
  toast_.ShowToast(heading_.title, heading_.folder, heading_.dir, heading_.verb);
  visible_ = true;
}

}  // namespace tovik::service
