/*
 * Checks the exact text of formatted records at a fixed time, then which records reach a sink. The
 * second test goes through Log, which reads the real clock, so it looks for parts of a line
 * instead of comparing all of it.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(Logger, FormatsOneLogfmtLinePerRecord) {
  auto at = std::chrono::system_clock::time_point(1765764379123ms);
  EXPECT_EQ(Logger::Format(at, LogLevel::Info, "starting",
                           {Attr("version", "2.0.1"), Attr("data", "/home/a b/Tovik"),
                            Attr("count", 3), Attr("on", true)}),
            "time=2025-12-15T02:06:19.123Z level=INFO msg=starting version=2.0.1 "
            "data=\"/home/a b/Tovik\" count=3 on=true\n");
  // The line feed inside the error must come out escaped, or one record would spread over two
  // lines.
  EXPECT_EQ(Logger::Format(at, LogLevel::Warn, "ipc send failed",
                           {Attr("err", Error("line1\nline2")), Attr("empty", ""),
                            Attr("eq", "a=b"), Attr("limit", std::chrono::seconds(15))}),
            "time=2025-12-15T02:06:19.123Z level=WARN msg=\"ipc send failed\" "
            "err=\"line1\\nline2\" empty=\"\" eq=\"a=b\" limit=15s\n");
}

TEST(Logger, DropsRecordsBelowItsLevel) {
  auto sink = std::make_shared<MemoryLogSink>();
  // No level is given, so the default of Info applies and Debug is dropped.
  Logger log({sink});
  log.Debug("hidden");
  log.Info("shown", {Attr("k", "v")});
  log.Error("bad");
  auto lines = sink->Lines();
  // Stops the test here on a wrong count, before lines[0] and lines[1] are read.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("level=INFO msg=shown k=v\n"), std::string::npos);
  EXPECT_NE(lines[1].find("level=ERROR msg=bad"), std::string::npos);
  Logger().Error("a default logger drops everything");
}

}  // namespace
}  // namespace tovik
