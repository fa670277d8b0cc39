/*
 * Checks that exceptions become logged error values and that worker pools and timers survive them.
 * The fixture points the process-wide guard log at a sink in memory and resets it afterwards. The
 * threaded test uses a sink that can be waited on, since its records come from other threads.
 */
#include "base/guard.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/timer.hpp"
#include "base/worker_pool.hpp"

namespace tovik {
namespace {

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGuardLog(Logger({sink_})); }
  void TearDown() override { SetGuardLog(Logger()); }

  int Errors(std::string_view text) const {
    int n = 0;
    for (const std::string& line : sink_->Lines()) {
      // A line counts only when level, message and text all match.
      if (line.find("level=ERROR") != std::string::npos &&
          line.find("unexpected exception") != std::string::npos &&
          line.find(text) != std::string::npos) {
        ++n;
      }
    }
    return n;
  }

  std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
};

TEST_F(GuardTest, ExceptionsBecomeLoggedErrors) {
  EXPECT_EQ(Guarded("plain", [] { return 7; }), 7);
  Result<int> failed = Guarded("failing", []() -> Result<int> { return Fail(Error("no")); });
  EXPECT_EQ(failed.error().Message(), "no");
  // An error that the function returns itself passes through unlogged; only exceptions reach the
  // log.
  EXPECT_EQ(sink_->Lines().size(), 0u);

  auto thrown = Guarded("reader", []() -> Result<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(Is(thrown.error(), ErrUnexpected));
  EXPECT_EQ(thrown.error().Message(), "unexpected exception in reader: boom");
  EXPECT_EQ(Errors("boom"), 1);

  // An int has no what(), so the fixed text stands in for it.
  Result<void> odd = Guarded("odd", [] { throw 42; });
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().Message(), "unexpected exception in odd: not a standard exception");
}

// Tells a waiting test about every record.
class WaitableSink : public LogSink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
    cv_.notify_all();
  }
  void WaitFor(std::string_view text) {
    std::unique_lock lock(mu_);
    // The condition is checked before the first wait, so a record written earlier is found too.
    // There is no time limit: a record that does not come leaves the test hanging.
    cv_.wait(lock, [&] {
      for (const auto& l : lines_) {
        if (l.find("level=ERROR") != std::string::npos && l.find(text) != std::string::npos) {
          return true;
        }
      }
      return false;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// A throwing task or timer callback is logged, and the pool and the timers go on working.
TEST_F(GuardTest, WorkersAndTimersOutliveThrowingCallbacks) {
  auto sink = std::make_shared<WaitableSink>();
  // Takes the place of the fixture's sink for this test; TearDown resets it as usual.
  SetGuardLog(Logger({sink}));
  {
    WorkerPool pool;
    pool.Submit([] { throw std::runtime_error("task failed"); });
    // Waiting for the record makes sure that the first task has thrown before the second is
    // submitted.
    sink->WaitFor("task failed");
    bool ran = false;
    pool.Submit([&] { ran = true; });
    pool.WaitIdle();
    EXPECT_TRUE(ran);
  }
  Timer throwing(std::chrono::milliseconds(0), [] { throw std::logic_error("timer failed"); });
  // Matches the quoted fields, so the name of the entry point is checked along with the
  // exception's text.
  sink->WaitFor("in=\"timer callback\" err=\"timer failed\"");
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;
  // Declared after the mutex, the condition and the flag its callback uses, so it is destroyed
  // before them.
  Timer after(std::chrono::milliseconds(0), [&] {
    std::lock_guard lock(mu);
    fired = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  // The flag covers a timer that fires before this wait begins.
  cv.wait(lock, [&] { return fired; });
}

}  // namespace
}  // namespace tovik
