/*
 * Checks how Call::Arg turns raw JSON texts into typed values: when the caller's default survives,
 * how a record is filled in part, and what the errors say. Each test builds a Call by hand, so no
 * router or handler takes part.
 */
#include "ipc/call.hpp"

#include <gtest/gtest.h>

namespace tovik::ipc {
namespace {

struct Options {
  std::string name = "default";
  int64_t count = 7;
};

}  // namespace
}  // namespace tovik::ipc

template <>
struct tovik::json::Fields<tovik::ipc::Options> {
  using T = tovik::ipc::Options;
  static constexpr auto kList = std::make_tuple(F("name", &T::name), F("count", &T::count));
};

namespace tovik::ipc {
namespace {

TEST(Arg, AbsentBlankOrNullLeavesTheDefault) {
  Call call{"rename", "drop", {"\"a\"", "5", " \t\r\n", "\xC2\xA0 null \xE3\x80\x80", ""}};
  // Index 2 is blank, 3 is null between a no-break and an ideographic space, 4 is empty, and 5 and
  // 9 lie past the five arguments.
  for (size_t index : {2, 3, 4, 5, 9}) {
    int64_t n = 42;
    ASSERT_TRUE(call.Arg(index, n)) << index;
    EXPECT_EQ(n, 42) << index;
  }
  std::string text;
  ASSERT_TRUE(call.Arg(0, text));
  EXPECT_EQ(text, "a");
}

TEST(Arg, RecordsKeepDefaultsForMissingKeys) {
  Call call{"set-options", "", {R"( {"COUNT": 3, "other": [1]} )"}};
  Options o;
  ASSERT_TRUE(call.Arg(0, o));
  EXPECT_EQ(o.name, "default");
  EXPECT_EQ(o.count, 3);
}

TEST(Arg, BadArgumentNamesChannelAndIndex) {
  // "nul" must not pass for null, "1 2" holds two values and "[1" is cut short, so all three fail
  // in the parser, and only the start of their messages is compared.
  struct Case {
    std::string raw;
    std::string want;  // the error text, or its start when it ends in "*"
  } cases[] = {
      {R"("x")",
       R"(ipc: bad argument: set-count argument 1: json: cannot read string "x" as a whole number)"},
      {"1.5",
       "ipc: bad argument: set-count argument 1: json: cannot read number 1.5 as a whole number"},
      {"nul", "ipc: bad argument: set-count argument 1: json: *"},
      {"1 2", "ipc: bad argument: set-count argument 1: json: *"},
      {"[1", "ipc: bad argument: set-count argument 1: json: *"},
  };
  for (const auto& c : cases) {
    Call call{"set-count", "", {"0", c.raw}};
    int64_t n = 0;
    auto r = call.Arg(1, n);
    ASSERT_FALSE(r) << c.raw;
    EXPECT_TRUE(Is(r.error(), ErrBadArgument)) << c.raw;
    if (c.want.ends_with('*')) {
      EXPECT_TRUE(r.error().Message().starts_with(c.want.substr(0, c.want.size() - 1)))
          << r.error().Message();
    } else {
      EXPECT_EQ(r.error().Message(), c.want);
    }
  }
}

// Reading goes on after the first failure, so one joined error tells of both bad arguments and
// still matches ErrBadArgument.
TEST(Arg, FailuresJoinOnePerLine) {
  Call call{"move", "", {"1", "true"}};
  std::string a, b;
  std::vector<Error> errs;
  if (auto r = call.Arg(0, a); !r) errs.push_back(r.error());
  if (auto r = call.Arg(1, b); !r) errs.push_back(r.error());
  auto joined = Join(errs);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Message(),
            "ipc: bad argument: move argument 0: json: cannot read integer 1 as a string\n"
            "ipc: bad argument: move argument 1: json: cannot read boolean value as a string");
  EXPECT_TRUE(Is(*joined, ErrBadArgument));
}

}  // namespace
}  // namespace tovik::ipc
