// A small structured logger: one logfmt line per record (time, level, message, key=value
// attributes), written with a single write() to each sink.
#pragma once

#include <chrono>
#include <concepts>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tovik {

enum class LogLevel { Debug, Info, Warn, Error };

// A duration in its shortest whole unit: "15s", "500ms", else seconds with a fraction.
std::string FormatDuration(std::chrono::nanoseconds d);

// One key=value attribute; the value is kept as text.
struct Attr {
  Attr(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
  Attr(std::string k, const char* v) : key(std::move(k)), value(v) {}
  Attr(std::string k, const std::string& v) : key(std::move(k)), value(v) {}
  Attr(std::string k, const Error& err) : key(std::move(k)), value(err.Message()) {}
  Attr(std::string k, bool v) : key(std::move(k)), value(v ? "true" : "false") {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Attr(std::string k, T v)
      : key(std::move(k)), value(std::to_string(v)) {}
  Attr(std::string k, double v);
  Attr(std::string k, std::chrono::nanoseconds v) : key(std::move(k)), value(FormatDuration(v)) {}

  std::string key;
  std::string value;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Receives one whole record, ending in a line feed.
  virtual void Write(std::string_view line) = 0;
};

// Writes to a file descriptor it does not own.
class FdLogSink : public LogSink {
 public:
  explicit FdLogSink(int fd) : fd_(fd) {}
  void Write(std::string_view line) override;

 private:
  int fd_;
};

// Keeps every record in memory; for tests.
class MemoryLogSink : public LogSink {
 public:
  void Write(std::string_view line) override;
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class Logger {
 public:
  // A logger that drops everything.
  Logger() = default;
  Logger(std::vector<std::shared_ptr<LogSink>> sinks, LogLevel min_level = LogLevel::Info);

  void Log(LogLevel level, std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(LogLevel::Debug, msg, attrs);
  }
  void Info(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(LogLevel::Info, msg, attrs);
  }
  void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(LogLevel::Warn, msg, attrs);
  }
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(LogLevel::Error, msg, attrs);
  }

  // The record as it is written, without the time; exposed for tests.
  static std::string Format(std::chrono::system_clock::time_point time, LogLevel level,
                            std::string_view msg, std::initializer_list<Attr> attrs);

 private:
  std::vector<std::shared_ptr<LogSink>> sinks_;
  LogLevel min_level_ = LogLevel::Info;
};

}  // namespace tovik
