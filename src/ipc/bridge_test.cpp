/*
 * Runs calls through a real Router and Bridge and checks the text the page gets, the window name
 * handlers see, and what is logged. The fixture registers one handler for each behaviour, and the
 * log goes to a memory sink that the tests read back.
 */
#include "ipc/bridge.hpp"

#include <gtest/gtest.h>

namespace tovik::ipc {
namespace {

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    router_.Handle("window", [](const Context&, const Call& call) -> Result<json::Value> {
      return call.Window;
    });
    router_.Handle("fail", [](const Context&, const Call& call) -> Result<json::Value> {
      int64_t n = 0;
      if (auto r = call.Arg(0, n); !r) return Fail(r.error());
      return nullptr;
    });
    // Text encoded by the handler, spliced as it stands: the spacing shows it was not redone.
    router_.Handle("encoded", [](const Context&, const Call&) -> Result<Reply> {
      return Reply::Encoded(R"([{"name": "a\"b"}, 18446744073709551615])");
    });
  }

  std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
  // Declared before the bridge, which is built from it and keeps a reference to it.
  Router router_;
  Bridge bridge_{router_, Logger({sink_})};
};

TEST_F(BridgeTest, InvokeWrapsTheResultAndNamesTheCallingWindow) {
  auto ctx = Context::Background().WithValue(kCallingWindowKey, CallingWindow{"settings"});
  auto result = bridge_.Invoke(ctx, "window", {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Encode(), R"({"v":"settings"})");

  // Without a window, or with a value of another type under the key, the name is empty.
  for (const Context& other :
       {Context::Background(), Context::Background().WithValue(kCallingWindowKey, 3)}) {
    auto empty = bridge_.Invoke(other, "window", {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Encode(), R"({"v":""})");
  }

  // The argument is a JSON string where the handler reads an integer, so the error comes from Arg
  // and must still match ErrBadArgument after passing through the bridge.
  auto failed = bridge_.Invoke(ctx, "fail", {"\"x\""});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(Is(failed.error(), ErrBadArgument));
}

TEST_F(BridgeTest, EncodedResultsAreSplicedUnchanged) {
  auto result = bridge_.Invoke(Context::Background(), "encoded", {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Encode(), R"({"v":[{"name": "a\"b"}, 18446744073709551615]})");
  auto value = result->Decode();
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["v"][0]["name"], "a\"b");
  // This is 2^64 - 1, too large for int64_t and not exact as a double, so it shows that decoding
  // keeps unsigned integers whole.
  EXPECT_EQ((*value)["v"][1].get<uint64_t>(), 18446744073709551615u);
}

TEST_F(BridgeTest, SendLogsFailuresOnly) {
  auto ctx = Context::Background().WithValue(kCallingWindowKey, CallingWindow{"drop"});
  bridge_.Send(ctx, "window", {});
  EXPECT_TRUE(sink_->Lines().empty());
  bridge_.Send(ctx, "missing", {});
  auto lines = sink_->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"(level=WARN msg="ipc send failed" channel=missing window=drop )"
                          R"(err="ipc: unknown channel: \"missing\"")"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace tovik::ipc
