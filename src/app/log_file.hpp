#pragma once

#include <functional>
#include <string>

#include "base/log.hpp"
#include "base/result.hpp"

namespace tovik::app {

inline constexpr int64_t kLogSizeLimit = 5'242'880;

struct LogFile {
  Logger Log;
  // Closes the file; records after that go to standard error only.
  std::function<Result<void>()> Close;
};

// Opens the log at `path` (creating its folders): emptied first when it is larger than
// kLogSizeLimit, otherwise appended to. Records go to the file and to standard error.
Result<LogFile> OpenLog(const std::string& path);

}  // namespace tovik::app
