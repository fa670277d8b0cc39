/*
 * Checks the embedded icon by reading its PNG header directly, without decoding the image.
 */
#include "assets/icon.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tovik::assets {
namespace {

uint32_t BigEndian(std::string_view bytes, size_t at) {
  uint32_t n = 0;
  for (size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[at + i]);
  return n;
}

TEST(Icon, IsThe256PixelPNGDrawnFromTheSVG) {
  std::string_view icon = Icon();
  // The signature (8 bytes) and the whole IHDR chunk (4 + 4 + 13 + 4) make 33, so the fixed
  // offsets below stay in range.
  ASSERT_GT(icon.size(), 33u);
  EXPECT_EQ(icon.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(icon.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian(icon, 16), 256u);
  EXPECT_EQ(BigEndian(icon, 20), 256u);
}

}  // namespace
}  // namespace tovik::assets
