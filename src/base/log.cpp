/*
 * Turns a message and its attributes into one line of text and passes that line to each sink in
 * order. Attributes become text when the caller builds them; Log then checks the level, formats
 * once and writes. Logger takes no lock while logging, so a sink used from several threads has to
 * cope with concurrent writes itself, as the in-memory one does with its mutex.
 */
#include "base/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/unicode.hpp"

namespace tovik {

Attr::Attr(std::string k, double v) : key(std::move(k)), value(fmt::format("{}", v)) {}

// Seconds are tried before milliseconds, so 2000 ms gives 2s, 1500 ms gives 1500ms and zero gives
// 0s.
std::string FormatDuration(std::chrono::nanoseconds v) {
  using namespace std::chrono;
  if (v % seconds(1) == nanoseconds(0))
    return fmt::format("{}s", duration_cast<seconds>(v).count());
  if (v % milliseconds(1) == nanoseconds(0)) {
    return fmt::format("{}ms", duration_cast<milliseconds>(v).count());
  }
  // Six significant digits are kept: 1234567891 ns gives 1.23457s.
  return fmt::format("{:g}s", duration<double>(v).count());
}

void FdLogSink::Write(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a log that can't be written has nowhere to report to
    // write() may take only part of the line; the loop goes on with what is left.
    line.remove_prefix(static_cast<size_t>(n));
  }
}

void MemoryLogSink::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> MemoryLogSink::Lines() const {
  std::lock_guard lock(mu_);
  // The copy is made while the lock is held, so the caller's list doesn't change under later
  // writes.
  return lines_;
}

Logger::Logger(std::vector<std::shared_ptr<LogSink>> sinks, LogLevel min_level)
    : sinks_(std::move(sinks)), min_level_(min_level) {}

namespace {

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "INFO";
}

// logfmt: a value is written bare unless it is empty or holds a blank, '=', '"', a control
// character or anything that is not printable UTF-8.
bool NeedsQuoting(std::string_view text) {
  if (text.empty()) return true;
  for (size_t i = 0; i < text.size();) {
    auto [rune, width] = DecodeRune(text.substr(i));
    // A U+FFFD really present in the text is three bytes wide in UTF-8, so a width of 1 marks a
    // byte that failed to decode.
    if (rune == kReplacementRune && width == 1) return true;
    if (rune <= ' ' || rune == '=' || rune == '"' || rune == 0x7f || IsSpace(rune) ||
        (rune >= 0x80 && rune < 0xa0)) {
      return true;
    }
    i += width;
  }
  return false;
}

void AppendValue(std::string& out, std::string_view text) {
  if (NeedsQuoting(text)) {
    out += Quote(text);
  } else {
    out += text;
  }
}

}  // namespace

std::string Logger::Format(std::chrono::system_clock::time_point time, LogLevel level,
                           std::string_view msg, std::initializer_list<Attr> attrs) {
  using namespace std::chrono;
  // Finer parts are cut, not rounded: 1765764379123 ms splits into second 1765764379 and fraction
  // .123.
  auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  std::string out = fmt::format("time={:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z level={} msg=",
                                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                utc.tm_min, utc.tm_sec, millis % 1000, LevelName(level));
  AppendValue(out, msg);
  for (const Attr& attr : attrs) {
    out += ' ';
    // Keys follow the same quoting rule as values, so a blank in a key can't split the pair.
    AppendValue(out, attr.key);
    out += '=';
    AppendValue(out, attr.value);
  }
  out += '\n';
  return out;
}

void Logger::Log(LogLevel level, std::string_view msg, std::initializer_list<Attr> attrs) const {
  // Checked before the clock is read and the line is built, which keeps dropped records cheap.
  if (level < min_level_ || sinks_.empty()) return;
  std::string line = Format(std::chrono::system_clock::now(), level, msg, attrs);
  for (const auto& sink : sinks_) sink->Write(line);
}

}  // namespace tovik
