#include "migrate/whatwg_utf8.hpp"

#include <gtest/gtest.h>

#include "migrate/testing/fixtures.hpp"

namespace tovik::migrate {
namespace {

using testing::Fixtures;
using testing::FromHex;

// Every case was decoded by Node's TextDecoder: the named sequences of the decoder's bounds and
// 200 random vectors.
TEST(ReplaceInvalidUTF8, MatchesTheWebEnginesDecoder) {
  const json::Value& cases = Fixtures()["decoder"];
  ASSERT_GE(cases.size(), 200u);
  for (const json::Value& c : cases) {
    const std::string bytes = c["bytes"].get<std::string>();
    EXPECT_EQ(ReplaceInvalidUTF8(FromHex(bytes)), FromHex(c["text"].get<std::string>()))
        << "bytes " << bytes;
  }
}

}  // namespace
}  // namespace tovik::migrate
