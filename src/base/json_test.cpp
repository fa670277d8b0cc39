#include "base/json.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

struct Inner {
  int64_t n = 0;
};
struct Sample {
  std::string name = "default";
  int64_t count = 7;
  bool on = true;
  double ratio = 0;
  std::optional<Inner> inner;
  std::vector<std::string> tags = {"keep"};
  std::map<std::string, std::string> colours;
  std::string note;
};

}  // namespace

template <>
struct json::Fields<Inner> {
  static constexpr auto kList = std::make_tuple(json::F("n", &Inner::n));
};
template <>
struct json::Fields<Sample> {
  static constexpr auto kList = std::make_tuple(
      json::F("name", &Sample::name), json::F("count", &Sample::count), json::F("on", &Sample::on),
      json::F("ratio", &Sample::ratio), json::F("inner", &Sample::inner),
      json::F("tags", &Sample::tags), json::F("colours", &Sample::colours),
      json::F("note", &Sample::note, json::Omit::Empty));
};

namespace {

Sample ReadSample(std::string_view text) {
  Sample s;
  auto r = json::Unmarshal(text, s);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().Message());
  return s;
}

TEST(Json, MissingKeysLeaveFieldsAndUnknownKeysAreIgnored) {
  Sample s = ReadSample(R"({"count": 3, "other": [1, 2]})");
  EXPECT_EQ(s.name, "default");
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.tags, std::vector<std::string>{"keep"});
}

TEST(Json, ExactKeyWinsThenCaseIsIgnored) {
  EXPECT_EQ(ReadSample(R"({"NAME": "upper"})").name, "upper");
  EXPECT_EQ(ReadSample(R"({"Name": "first", "name": "exact"})").name, "exact");
}

TEST(Json, NullClearsOptionalsListsAndMapsOnly) {
  Sample s;
  s.inner = Inner{5};
  s.colours = {{"a", "red"}};
  ASSERT_TRUE(json::Unmarshal(
      R"({"name": null, "count": null, "on": null, "inner": null, "tags": null, "colours": null})",
      s));
  EXPECT_EQ(s.name, "default");
  EXPECT_EQ(s.count, 7);
  EXPECT_TRUE(s.on);
  EXPECT_FALSE(s.inner);
  EXPECT_TRUE(s.tags.empty());
  EXPECT_TRUE(s.colours.empty());
}

TEST(Json, IntegersMustBeWholeAndInRange) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"count": 12})", true},
      {R"({"count": -12})", true},
      {R"({"count": 1.5})", false},
      {R"({"count": 1.0})", false},
      {R"({"count": "12"})", false},
      {R"({"count": 9223372036854775807})", true},
      {R"({"count": 18446744073709551615})", false},
      {R"({"ratio": 2})", true},
      {R"({"inner": {"n": true}})", false},
      {R"({"tags": "x"})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) {
    Sample s;
    EXPECT_EQ(json::Unmarshal(c.text, s).has_value(), c.ok) << c.text;
  }
  Sample s;
  auto r = json::Unmarshal(R"({"count": "x"})", s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            R"(json: cannot read string "x" as a whole number (field "count"))");
}

TEST(Json, WritesFieldsInTableOrderWithOmitRules) {
  Sample s;
  s.colours = {{"b", "x"}, {"a", "y"}};
  EXPECT_EQ(json::Dump(json::Write(s)),
            R"({"name":"default","count":7,"on":true,"ratio":0.0,"inner":null,"tags":["keep"],)"
            R"("colours":{"a":"y","b":"x"}})");
  s.note = "n";
  s.name = "bad\xff";
  EXPECT_EQ(json::Dump(json::Write(s)).substr(0, 17), "{\"name\":\"bad\xef\xbf\xbd\",");
}

TEST(Json, ParseFirstIgnoresWhatFollows) {
  auto v = json::ParseFirst(R"({"a": 1} trailing garbage)");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 1);
  EXPECT_FALSE(json::ParseFirst(R"({"a": )"));
  EXPECT_FALSE(json::Parse(R"({"a": 1} x)"));
}

TEST(Json, LoneSurrogatesBecomeTheReplacementCharacter) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string text;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {R"("a\ud800b")", "a" + fffd + "b"},
           {R"("\udc00")", fffd},
           {R"("\uDBFF\u0041")", fffd + "A"},
           {R"("\ud800\ud800\udc00")", fffd + "\xf0\x90\x80\x80"},
           {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
           {R"("end\ud800")", "end" + fffd},
           // An escaped backslash followed by "ud800" is plain text, not an escape.
           {R"("\\ud800")", "\\ud800"},
       }) {
    for (const auto& v : {json::Parse(c.text), json::ParseFirst(c.text + " rest")}) {
      ASSERT_TRUE(v) << c.text << ": " << v.error().Message();
      EXPECT_EQ(v->get<std::string>(), c.want) << c.text;
    }
  }
  // Keys too, and only inside strings.
  auto v = json::Parse(R"({"k\udfff": ["\ud800", 1]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::Dump(*v), "{\"k" + fffd + "\":[\"" + fffd + "\",1]}");
  EXPECT_FALSE(json::Parse(R"(\ud800)"));
}

TEST(Json, RefusesNestingDeeperThanCopiesCanRecurse) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json::Parse(nested(1000)));
  EXPECT_TRUE(json::ParseFirst(nested(1000) + nested(5000)));
  for (const auto& r : {json::Parse(nested(1001)), json::ParseFirst(nested(200000))}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "json: nesting deeper than 1000 levels");
  }
}

}  // namespace
}  // namespace tovik
