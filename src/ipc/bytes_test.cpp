/*
 * Checks the Base64 wire form of byte strings by itself, nested in a record, and as a call
 * argument. The record's field list lets json::Write and Call::Arg reach the byte strings inside a
 * list and an optional, and the error cases pin the exact text and position reported.
 */
#include "ipc/bytes.hpp"

#include <gtest/gtest.h>

#include "ipc/call.hpp"

namespace tovik::ipc {
namespace {

struct Page {
  std::string name;
  std::vector<Bytes> images;
  std::optional<Bytes> preview;
};

}  // namespace
}  // namespace tovik::ipc

template <>
struct tovik::json::Fields<tovik::ipc::Page> {
  using T = tovik::ipc::Page;
  static constexpr auto kList =
      std::make_tuple(F("name", &T::name), F("images", &T::images), F("preview", &T::preview));
};

namespace tovik::ipc {
namespace {

// Covers every byte, including zero and those that aren't valid UTF-8, which a plain JSON string
// couldn't carry unchanged.
std::string AllByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

TEST(Bytes, RoundTripAtAnyDepth) {
  // The lengths 256, 0, 2 and 4 cover both paddings: 2 bytes end in one "=", 4 and 256 bytes in
  // two.
  Page page{"p", {Bytes{AllByteValues()}, Bytes{""}, Bytes{"ab"}}, Bytes{"\x89PNG"}};
  json::Value wire = json::Write(page);
  EXPECT_EQ(wire["images"][1], json::Value::parse(R"({"$bytes": ""})"));
  EXPECT_EQ(wire["images"][2], json::Value::parse(R"({"$bytes": "YWI="})"));
  EXPECT_EQ(wire["preview"], json::Value::parse(R"({"$bytes": "iVBORw=="})"));

  // A handler result comes back to the page, and the page sends it in again as an argument.
  Call call{"echo", "", {json::Dump(wire)}};
  Page back;
  ASSERT_TRUE(call.Arg(0, back));
  EXPECT_EQ(back.name, "p");
  EXPECT_EQ(back.images, page.images);
  EXPECT_EQ(back.preview, page.preview);
}

TEST(Bytes, ReadingRules) {
  // Two rows differ subtly: "aGk" lacks its padding and fails at its end, 3, while "aGl=" fails at
  // 2 because "l" sets a spare bit after the two decoded bytes, which must be zero.
  struct Case {
    std::string text;
    std::string want;  // the bytes, or the error when it starts with "binary value"
  } cases[] = {
      {R"({"$bytes": "aGk=", "other": 1})", "hi"},
      {R"({"$BYTES": "aGk="})", "hi"},
      {R"({})", R"(binary value: missing "$bytes")"},
      {R"({"$bytes": null})", R"(binary value: missing "$bytes")"},
      {R"({"$bytes": "aGk"})", "binary value: illegal base64 data at input byte 3"},
      {R"({"$bytes": "a Gk="})", "binary value: illegal base64 data at input byte 1"},
      {R"({"$bytes": "aGl="})", "binary value: illegal base64 data at input byte 2"},
      {R"({"$bytes": 5})",
       "binary value: json: cannot read integer 5 as a string (field \"$bytes\")"},
      {R"("aGk=")", R"(binary value: json: cannot read string "aGk=" as an object)"},
  };
  for (const auto& c : cases) {
    Bytes b{"before"};
    auto r = json::Read(json::Value::parse(c.text), b);
    if (c.want.starts_with("binary value")) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().Message(), c.want);
      EXPECT_EQ(b.data, "before");
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error().Message();
      EXPECT_EQ(b.data, c.want);
    }
  }
}

TEST(Bytes, BadBase64ArgumentIsABadArgument) {
  // Arg must wrap the decoding error, putting the channel and index in front, with ErrBadArgument
  // still found by Is.
  Call call{"save-image-to-storage", "drop", {R"({"$bytes": "!!!!"})"}};
  Bytes b;
  auto r = call.Arg(0, b);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrBadArgument));
  EXPECT_EQ(r.error().Message(),
            "ipc: bad argument: save-image-to-storage argument 0: binary value: illegal base64 "
            "data at input byte 0");
}

}  // namespace
}  // namespace tovik::ipc
