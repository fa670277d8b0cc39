/*
 * Turns an exception caught at a thread's entry point into a log record and an error value, using
 * one process-wide logger behind a mutex.
 */
#include "base/guard.hpp"

#include <exception>
#include <mutex>

namespace tovik {
namespace {

std::mutex log_mu;

Logger& GuardLog() {
  // Not deleted, so threads still running at exit can log.
  static Logger* log = new Logger();
  return *log;
}

}  // namespace

void SetGuardLog(Logger log) {
  std::lock_guard lock(log_mu);
  GuardLog() = std::move(log);
}

namespace detail {

Error Escaped(std::string_view where) {
  std::string what = "not a standard exception";
  try {
    // Rethrows the exception in flight to learn its type; called outside a catch, this would end
    // the process.
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  Logger log;
  {
    std::lock_guard lock(log_mu);
    // Copied so that the lock is not held while logging.
    log = GuardLog();
  }
  log.Error("unexpected exception", {Attr("in", where), Attr("err", what)});
  return Errorf("{} in {}: {}", ErrUnexpected, where, what);
}

}  // namespace detail
}  // namespace tovik
