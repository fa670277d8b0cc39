#include "base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tovik {
namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};

TEST(HugePages, LargeBuffersAreWholeHugePagesAndSmallOnesPlainMemory) {
  for (size_t size : {size_t{1}, kFilledInHugePages - 1, kFilledInHugePages,
                      kFilledInHugePages + 12345, kHugePageWorthy + 12345}) {
    std::unique_ptr<char, Free> data(static_cast<char*>(AllocateForFilling(size)));
    ASSERT_NE(data, nullptr) << size;
    if (size >= kFilledInHugePages) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(data.get()) % kHugePage, 0u) << size;
    }
    // Every byte asked for is there to fill (the sanitizers check the ends).
    std::memset(data.get(), 7, size);
    EXPECT_EQ(data.get()[0], 7);
    EXPECT_EQ(data.get()[size - 1], 7);
  }
}

TEST(HugePages, TheHintsKeepWhatABufferHolds) {
  const size_t size = kHugePageWorthy + 3 * kHugePage + 17;
  for (auto hint : {PreferHugePages, PrepareForFilling}) {
    std::unique_ptr<unsigned char, Free> data(static_cast<unsigned char*>(std::malloc(size)));
    ASSERT_NE(data, nullptr);
    const size_t half = size / 2;
    for (size_t i = 0; i < half; ++i) data.get()[i] = static_cast<unsigned char>(i * 31);
    // Half filled, half not: the filled pages keep their bytes, the rest can still be filled.
    hint(data.get() + 1, size - 1);
    for (size_t i = half; i < size; ++i) data.get()[i] = static_cast<unsigned char>(i * 31);
    for (size_t i = 0; i < size; ++i) {
      ASSERT_EQ(data.get()[i], static_cast<unsigned char>(i * 31)) << i;
    }
    // Too small or holding no whole page: nothing to do, nothing breaks.
    hint(data.get(), 100);
    hint(nullptr, 0);
  }
}

// A stream read into FilledBytes keeps every byte through the string's growth.
TEST(HugePages, FilledBytesGrowAndKeepTheirBytes) {
  FilledBytes bytes;
  bytes.reserve(kFilledInHugePages + 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % kHugePage, 0u);
  for (size_t i = 0; bytes.size() < 3 * kHugePage; ++i) bytes.append(1000, static_cast<char>(i));
  for (size_t i = 0; i < bytes.size(); i += 1000) ASSERT_EQ(bytes[i], static_cast<char>(i / 1000));
}

}  // namespace
}  // namespace tovik
