#include "base/cores.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ThreadsFor, TakesTheIdleCoresWithinTheUsableOnes) {
  struct Case {
    CoreView view;
    unsigned threads;
  };
  const Case cases[] = {
      {{.usable = 8, .online = 8, .load = 0.3}, 8},   // quiet machine
      {{.usable = 8, .online = 8, .load = 3.0}, 5},   // three cores busy elsewhere
      {{.usable = 8, .online = 8, .load = 16.0}, 2},  // twice the cores: the floor
      {{.usable = 8, .online = 8, .load = 7.6}, 2},
      {{.usable = 4, .online = 16, .load = 2.0}, 4},  // a cpuset narrower than what is idle
      {{.usable = 2, .online = 64, .load = 70.0}, 2},
      {{.usable = 1, .online = 8, .load = 0.0}, 1},  // one usable core is all there is
      {{.usable = 0, .online = 0, .load = 0.0}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadsFor(c.view), c.threads)
        << "usable " << c.view.usable << ", online " << c.view.online << ", load " << c.view.load;
  }
}

TEST(QuotaCores, ReadsCpuMax) {
  struct Case {
    const char* text;
    std::optional<unsigned> cores;
  };
  const Case cases[] = {
      {"200000 100000", 2u},
      {"150000 100000", 2u},
      {"50000 100000", 1u},
      {"max 100000", {}},
      {"-1 100000", {}},
      {"100000 0", {}},
      {"", {}},
      {" ", {}},
      {"100000", {}},
      {"800000 100000", 8u},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotaCores(c.text), c.cores) << '"' << c.text << '"';
}

TEST(UsableCores, IsAtLeastOne) { EXPECT_GE(UsableCores(), 1u); }

}  // namespace
}  // namespace tovik
