// The receiving side of a download: every chunk goes through the SHA-512 digest and is counted,
// and progress is reported for the first chunk, then at most every 100 ms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "update/types.hpp"

namespace tovik::update {

using ProgressFunc = std::function<void(const Progress&)>;

// The percent of `total` that `n` is, rounded half up and at most 100; 0 without a total.
int64_t Percent(int64_t n, int64_t total);

class progressWriter {
 public:
  // `report` may be empty.
  progressWriter(int64_t total, ProgressFunc report, std::shared_ptr<Clock> clock = SystemClock());
  ~progressWriter();
  progressWriter(const progressWriter&) = delete;
  progressWriter& operator=(const progressWriter&) = delete;

  void Write(std::string_view chunk);
  // Reports the progress as it stands.
  void Report();
  int64_t Count() const { return n_; }
  // The digest of everything written (64 bytes); ends the writer.
  std::string Digest();

 private:
  struct Hash;
  std::unique_ptr<Hash> h_;
  const int64_t total_;
  int64_t n_ = 0;
  const ProgressFunc report_;
  const std::shared_ptr<Clock> clock_;
  const TimePoint start_;
  std::optional<TimePoint> last_;
};

}  // namespace tovik::update
