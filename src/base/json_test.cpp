/*
 * Checks the JSON layer end to end: parsing text into a Value, reading that into a record through
 * its field table, and writing it back as text. Small record types with known defaults show which
 * fields a read touched and which it left alone. Several tests repeat themselves with few and with
 * many keys, because an object is scanned key by key up to 8 keys and uses a hash index beyond
 * that. The random test checks the object type against a plain list. The last ones cover lone
 * surrogates and the nesting limit. Every test builds its own data, so they can run in any order.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tovik {
namespace {

struct Inner {
  int64_t n = 0;
};
// Strings, numbers, flags, optionals, lists, maps and a nested record each take a different branch
// in Read and Write. Several defaults are not empty or zero, so a field that was skipped can be
// told from one that was reset.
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

// A specialisation has to stand in a namespace enclosing json, which the unnamed one is not, so
// that one is closed here and reopened below. Both tables must come before the first Read or Write
// of these types.
template <>
struct json::Fields<Inner> {
  static constexpr auto kList = std::make_tuple(json::F("n", &Inner::n));
};
template <>
struct json::Fields<Sample> {
  // The order here is the order of the written keys, which the writing test compares literally.
  // Only `note` is dropped when empty; an unset `inner` is still written as null.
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
  // Not fatal, so after a failed read the caller still gets the record with whatever fields were
  // set before the error.
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().Message());
  return s;
}

TEST(Json, MissingKeysLeaveFieldsAndUnknownKeysAreIgnored) {
  Sample s = ReadSample(R"({"count": 3, "other": [1, 2]})");
  EXPECT_EQ(s.name, "default");
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.tags, std::vector<std::string>{"keep"});
}

// `{"x0": 0, ..., "x<n-1>": n-1}` without its closing brace, for objects large enough to be
// indexed.
std::string Filler(int n) {
  std::string text = "{";
  // Each entry ends in a comma, so the caller must add at least one more member and the closing
  // brace.
  for (int i = 0; i < n; ++i) text += "\"x" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  return text;
}

TEST(Json, ExactKeyWinsThenCaseIsIgnored) {
  for (int unknown : {0, 100}) {
    EXPECT_EQ(ReadSample(Filler(unknown) + R"("NAME": "upper"})").name, "upper");
    // Both keys reach the same field and are read in text order: "Name" matches by case folding
    // and stores "first", then "name" overwrites it.
    EXPECT_EQ(ReadSample(Filler(unknown) + R"("Name": "first", "name": "exact"})").name, "exact");
  }
}

TEST(Json, ObjectsKeepTheirKeysInOrderAndTheLastOfDuplicates) {
  for (int n : {0, 3, 100}) {
    const std::string text = Filler(n) + R"("b": 1, "a": 2, "b": 3, "c": {"z": 1, "y": 2}})";
    auto v = json::Parse(text);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_EQ(v->size(), n + 3u);
    // The second "b" finds the existing item and replaces its value, so 3 stands where 1 was first
    // added, ahead of "a".
    EXPECT_EQ(v->at("b"), 3);
    EXPECT_EQ(v->count("b"), 1u);
    std::string want = json::Dump(*json::Parse(Filler(n) + "\"b\": 3}"));
    want.pop_back();
    EXPECT_EQ(json::Dump(*v), want + R"(,"a":2,"c":{"z":1,"y":2}})") << n;
  }
}

// Keys added and removed at random, in small and large objects, against a plain list of pairs:
// every look-up, and the order, agree after every change, in the object and in copies of it.
TEST(Json, ObjectLookUpFollowsInsertsAndErases) {
  // With 6 possible keys the object can never pass the 8 it holds without an index; 40 and 3000
  // leave room to cross that limit. Seeding with the universe makes a failing run repeatable.
  for (int universe : {6, 40, 3000}) {
    std::mt19937 random(static_cast<unsigned>(universe));
    json::Value object = json::Value::object();
    std::vector<std::pair<std::string, int>> model;
    auto key = [&] { return "k" + std::to_string(random() % universe); };
    // A failed ASSERT only leaves this lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test itself. It looks up every possible name, so keys that are absent or were
    // erased must be reported missing too.
    auto check = [&](const json::Value& v) {
      ASSERT_EQ(v.size(), model.size());
      size_t i = 0;
      for (auto it = v.begin(); it != v.end(); ++it, ++i) {
        ASSERT_EQ(it.key(), model[i].first);
        ASSERT_EQ(*it, model[i].second);
      }
      const std::map<std::string, int> values(model.begin(), model.end());
      for (int k = 0; k < universe; ++k) {
        const std::string name = "k" + std::to_string(k);
        auto want = values.find(name);
        auto found = v.find(name);
        ASSERT_EQ(found == v.end(), want == values.end()) << name;
        if (found != v.end()) {
          ASSERT_EQ(*found, want->second) << name;
        }
      }
    };
    for (int step = 0; step < 4 * universe; ++step) {
      const std::string name = key();
      // This iterator is valid only until the model changes, so each case tests it first and uses
      // it at most once to change the list.
      auto in_model = std::ranges::find(model, name, &std::pair<std::string, int>::first);
      switch (random() % 5) {
        case 0:
        case 1:  // add or overwrite
          object[name] = step;
          if (in_model == model.end()) {
            model.emplace_back(name, step);
          } else {
            in_model->second = step;
          }
          break;
        case 2:  // erase by key
          EXPECT_EQ(object.erase(name), in_model == model.end() ? 0u : 1u);
          if (in_model != model.end()) model.erase(in_model);
          break;
        case 3:  // erase by position
          if (in_model != model.end()) {
            object.erase(object.find(name));
            model.erase(in_model);
          }
          break;
        default:  // erase a run from the middle
          if (model.size() > 2) {
            // The run holds one or two items and may reach the end: with 3 items `from` is 0 or 1
            // and `to` at most 3.
            const size_t from = random() % (model.size() - 1), to = from + 1 + random() % 2;
            object.erase(std::next(object.begin(), static_cast<ptrdiff_t>(from)),
                         std::next(object.begin(), static_cast<ptrdiff_t>(to)));
            model.erase(model.begin() + static_cast<ptrdiff_t>(from),
                        model.begin() + static_cast<ptrdiff_t>(to));
          }
      }
      // A full check walks the whole universe, so the largest run compares only every 500th step,
      // 24 times in its 12000 steps.
      if (universe > 1000 && step % 500 != 0) continue;
      ASSERT_NO_FATAL_FAILURE(check(object)) << universe << " step " << step;
      // The copy takes the index along with the items; slots hold positions, not pointers, so they
      // must fit the copied items as well.
      const json::Value copy = object;
      ASSERT_NO_FATAL_FAILURE(check(copy)) << universe << " step " << step;
    }
  }
}

TEST(Json, LargeObjectsParseAndRead) {
  constexpr int kKeys = 200000;
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) {
    if (i > 0) text += ',';
    text += "\"folder " + std::to_string(i) + "\":\"#" + std::to_string(i % 1000) + "\"";
  }
  text += '}';
  auto v = json::Parse(text);
  ASSERT_TRUE(v) << v.error().Message();
  std::map<std::string, std::string> colours;
  ASSERT_TRUE(json::Read(*v, colours));
  ASSERT_EQ(colours.size(), size_t{kKeys});
  for (int i : {0, 1, 999, 123456, kKeys - 1}) {
    const std::string name = "folder " + std::to_string(i);
    EXPECT_EQ(colours[name], "#" + std::to_string(i % 1000));
    EXPECT_EQ(v->at(name), "#" + std::to_string(i % 1000));
  }
  // The map writes its keys sorted ("folder 10" before "folder 2"), so only the length can match
  // the source. The parsed value keeps the source order and must give back the same text, which is
  // why that text is built without spaces.
  EXPECT_EQ(json::Dump(json::Write(colours)).size(), text.size());
  EXPECT_EQ(json::Dump(*v), text);
}

TEST(Json, NullClearsOptionalsListsAndMapsOnly) {
  Sample s;
  // Filled beforehand so that clearing them shows; `tags` already has its default entry.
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

// 1.0 is refused because the parser stores it as a floating-point number, whatever its value.
// 18446744073709551615 still fits an unsigned 64-bit value, so it parses and is turned down only
// by the range check against int64_t. The reverse is allowed: `ratio` takes the integer 2.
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
  // TypeError supplies the text up to "whole number", and ReadRecord adds the field name on the
  // way out.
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
  // The invalid byte becomes the three bytes of U+FFFD: 12 characters up to "bad", 3 for the
  // replacement and 2 for the quote and comma make 17.
  EXPECT_EQ(json::Dump(json::Write(s)).substr(0, 17), "{\"name\":\"bad\xef\xbf\xbd\",");
}

TEST(Json, ParseFirstIgnoresWhatFollows) {
  auto v = json::ParseFirst(R"({"a": 1} trailing garbage)");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 1);
  // Ignoring the tail does not excuse an incomplete first value.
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
  // Outside a string the escape is left as it is, and the parser rejects it.
  EXPECT_FALSE(json::Parse(R"(\ud800)"));
}

TEST(Json, RefusesNestingDeeperThanCopiesCanRecurse) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json::Parse(nested(1000)));
  // Parsing stops after the first value, so the 5000 levels behind it are never counted.
  EXPECT_TRUE(json::ParseFirst(nested(1000) + nested(5000)));
  // The 1001st opening bracket takes the depth past the limit and ends the parse there, so 200000
  // levels fail with the same message.
  for (const auto& r : {json::Parse(nested(1001)), json::ParseFirst(nested(200000))}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "json: nesting deeper than 1000 levels");
  }
}

}  // namespace
}  // namespace tovik
