// The pages decide file kinds on their own; both sides must agree on this shared table.
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "domain/extensions.hpp"

namespace tovik::domain {
namespace {

// An unreadable or unparsable table is reported here and replaced by an empty object, so the
// caller still gets a value.
json::Value Cases() {
  auto text = ReadFile(TOVIK_FILE_KINDS_JSON);
  EXPECT_TRUE(text) << TOVIK_FILE_KINDS_JSON;
  auto cases = json::Parse(text.value_or("{}"));
  EXPECT_TRUE(cases);
  return cases.value_or(json::Value::object());
}

TEST(FileKinds, AgreeWithThePagesTable) {
  json::Value cases = Cases();
  // Without this, an empty table would run no loop and pass.
  ASSERT_FALSE(cases["extension"].empty());
  for (const auto& c : cases["extension"]) {
    EXPECT_EQ(Extension(c["name"].get<std::string>()), c["want"].get<std::string>()) << c["name"];
  }
  // Rules are paired with their keys in the table; the list rules need a second array because
  // their signature differs.
  struct Single {
    const char* key;
    bool (*rule)(std::string_view);
  } singles[] = {{"isImage", IsImage}, {"isPdf", IsPDF}, {"canEdit", CanEdit}};
  for (const auto& s : singles) {
    for (const auto& c : cases[s.key]) {
      EXPECT_EQ(s.rule(c["name"].get<std::string>()), c["want"].get<bool>()) << s.key << c["name"];
    }
  }
  struct Lists {
    const char* key;
    bool (*rule)(std::span<const std::string>);
  } lists[] = {{"canShowZip", CanShowZip},
               {"canShowCreatePdf", CanShowCreatePdf},
               {"canShowPdfTools", CanShowPdfTools}};
  for (const auto& l : lists) {
    for (const auto& c : cases[l.key]) {
      // The rules take a span of strings, which a JSON array cannot provide, so the names are
      // copied into a vector first.
      auto names = c["names"].get<std::vector<std::string>>();
      EXPECT_EQ(l.rule(names), c["want"].get<bool>()) << l.key << c["names"];
    }
  }
}

}  // namespace
}  // namespace tovik::domain
