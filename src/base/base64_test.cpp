/*
 * Checks that inputs of 0 to 299 bytes survive a round trip and that malformed texts are refused
 * with the offset error.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    auto decoded = Base64Decode(Base64Encode(bytes));
    ASSERT_TRUE(decoded) << i;
    EXPECT_EQ(*decoded, bytes);
    // 37 is odd, so 256 steps pass through every byte value, including those with the top bit set.
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
  EXPECT_EQ(Base64Encode(""), "");
}

TEST(Base64, RefusesAnythingNotStrictlyStandard) {
  for (std::string bad : {"Zm9vYg=", "Zm9vYg", "Zm9v\nYmFy", "Zm9v YmFy", "Zm9vYh==", "Zm-_",
                          "Zm==Zm9v", "=Zm9", "Zg=a"}) {
    auto r = Base64Decode(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().Message().find("illegal base64 data at input byte"), std::string::npos);
  }
}

}  // namespace
}  // namespace tovik
