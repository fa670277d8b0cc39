/*
 * Pins the order Newer gives to pairs of versions and the errors for texts it can't read. Both
 * tests are tables, and the second puts each bad text on either side of the comparison.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

#include "update/types.hpp"

namespace tovik::update {
namespace {

TEST(Newer, FollowsSemverPrecedence) {
  struct Case {
    std::string a, b;
    bool newer;
  };
  // Equal versions are never newer, so those rows expect false. "beta." beats "beta" because its
  // trailing dot adds an empty identifier and makes the list longer. "-2" beats "-10" because
  // signed identifiers compare as numbers.
  const Case cases[] = {
      {"2.1.0", "2.0.1", true},
      {"2.0.1", "2.0.1", false},
      {"v2.0.2", "2.0.1", true},
      {"2.0.2-beta.1", "2.0.2", false},
      {"2.0.2", "2.0.2-beta.1", true},
      {"2.0.2-beta.2", "2.0.2-beta.10", false},
      {"2.0.2-beta", "2.0.2-alpha", true},
      {"2.0.2-beta.1", "2.0.2-beta", true},
      {"2.0.2+5", "2.0.2", false},
      {"2.0.10", "2.0.9", true},
      {"02.00.01", "2.0.0", true},
      {" 3.0.0 ", "2.9.9", true},
      {"2.0.2-1", "2.0.2-alpha", false},
      {"2.0.2-beta.", "2.0.2-beta", true},
      {"2.0.2-beta.-2", "2.0.2-beta.-10", true},
      {"2.0.2-beta.-0", "2.0.2-beta.0", false},
      // Numbers beyond 64 bits compare by value.
      {"99999999999999999999999.0.0", "99999999999999999999998.0.0", true},
      {"1.0.0", "99999999999999999999999.0.0", false},
      {"1.0.0-100000000000000000000", "1.0.0-99999999999999999999", true},
  };
  for (const Case& c : cases) {
    auto r = Newer(c.a, c.b);
    ASSERT_TRUE(r) << c.a << " " << c.b << ": " << r.error().Message();
    EXPECT_EQ(*r, c.newer) << c.a << " against " << c.b;
  }
}

TEST(Newer, RefusesUnreadableVersions) {
  // The message quotes the text after trimming and after the cut at "+", so "2.0.+1" is reported
  // as "2.0.". Only a lowercase "v" is dropped, which leaves "V2.0.1" without a numeric first
  // part.
  const std::pair<std::string, std::string> cases[] = {
      {"2.0", "update: version isn't semver: \"2.0\""},
      {"2.0.1.5", "update: version isn't semver: \"2.0.1.5\""},
      {"2.0.x", "update: version isn't semver: \"2.0.x\""},
      {"2.0.1-", "update: version isn't semver: \"2.0.1-\""},
      {"V2.0.1", "update: version isn't semver: \"V2.0.1\""},
      {"2..1", "update: version isn't semver: \"2..1\""},
      {"2.0.+1", "update: version isn't semver: \"2.0.\""},
      {"", "update: version isn't semver: \"\""},
      {"2.0.1 beta+7", "update: version isn't semver: \"2.0.1 beta\""},
  };
  for (const auto& [version, want] : cases) {
    // The other side is valid, so the error must come from the bad text whichever argument it is.
    for (auto r : {Newer(version, "2.0.1"), Newer("2.0.1", version)}) {
      ASSERT_FALSE(r) << version;
      EXPECT_TRUE(Is(r.error(), ErrNotSemver));
      EXPECT_EQ(r.error().Message(), want);
    }
  }
}

}  // namespace
}  // namespace tovik::update
