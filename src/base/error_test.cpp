/*
 * Pins down how errors keep their identity, details and text when wrapped or joined, and which
 * escapes Quote chooses. The two sentinels serve as a match and a counterexample.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Each call makes its own Rep, so these two differ by pointer as well as by text.
const Error ErrSample = Sentinel("sample: failed");
const Error ErrOther = Sentinel("sample: other");

TEST(Error, WrappingKeepsIdentityThroughAnyDepth) {
  Error wrapped = Errorf("reading {}: {}", "x.png", Errorf("opening: {}", ErrSample));
  EXPECT_EQ(wrapped.Message(), "reading x.png: opening: sample: failed");
  EXPECT_TRUE(Is(wrapped, ErrSample));
  EXPECT_FALSE(Is(wrapped, ErrOther));
  // A new error with the same text is not the sentinel.
  EXPECT_FALSE(Is(Error("sample: failed"), ErrSample));
}

TEST(Error, ADetailIsFoundByItsTypeThroughWrapping) {
  struct Reply {
    int status;
  };
  // The reply sits one level below `err` and the sentinel two, so both lookups have to descend.
  Error err = Errorf("sending: {}", Error::WithDetail("HTTP 404", Reply{404}, {ErrSample}));
  EXPECT_EQ(err.Message(), "sending: HTTP 404");
  ASSERT_NE(err.Detail<Reply>(), nullptr);
  EXPECT_EQ(err.Detail<Reply>()->status, 404);
  EXPECT_TRUE(Is(err, ErrSample));
  // A detail is matched by its exact type: a Reply holding an int is not an int.
  EXPECT_EQ(err.Detail<int>(), nullptr);
  EXPECT_EQ(ErrSample.Detail<Reply>(), nullptr);
}

TEST(Error, JoinGivesOneLineEachAndKeepsEveryCause) {
  EXPECT_FALSE(Join({}).has_value());
  // The second sentinel is itself wrapped, so finding it takes a step through the joined error and
  // another through "b: ".
  auto joined = Join({ErrSample, Errorf("b: {}", ErrOther)});
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Message(), "sample: failed\nb: sample: other");
  EXPECT_TRUE(Is(*joined, ErrSample));
  EXPECT_TRUE(Is(*joined, ErrOther));
}

TEST(Error, QuoteEscapesLikePercentQ) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\n", "\"tab\\tnl\\n\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\x7f", "\"\\x7f\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tovik
