#include "ipc/events.hpp"

#include <gtest/gtest.h>

namespace tovik::ipc {
namespace {

constexpr std::string_view kPrefix =
    "(window.__tovikIPCDispatch||function(m){(window.__tovikIPCPending=window.__tovikIPCPending||"
    "[]).push(m)})(JSON.parse('";

TEST(Script, WrapsTheMessage) {
  struct Case {
    std::string event;
    std::vector<json::Value> args;
    std::string want;
  } cases[] = {
      {"settings-closed", {}, R"({"c":"settings-closed","a":[]})"},
      {"drag-end", {true, false}, R"({"c":"drag-end","a":[true,false]})"},
      {"theme",
       {json::Value::parse(R"({"theme":"dark"})"), nullptr},
       R"({"c":"theme","a":[{"theme":"dark"},null]})"},
      {"name", {"bad\xff</script>"}, "{\"c\":\"name\",\"a\":[\"bad\xef\xbf\xbd</script>\"]}"},
      // What would end the script's string, or mean something else in it, is escaped once more.
      {"quote", {"it's"}, R"({"c":"quote","a":["it\'s"]})"},
      {"slash", {"a\\b\"c\n"}, R"({"c":"slash","a":["a\\\\b\\"c\\n"]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Script(c.event, c.args), std::string(kPrefix) + c.want + "'));") << c.event;
  }
  // Line breaks between tokens, which JSON allows, may not stand raw in the string.
  EXPECT_EQ(EncodedScript("x", "[1,\r\n2]"),
            std::string(kPrefix) + R"({"c":"x","a":[1,\r\n2]})" + "'));");
}

}  // namespace
}  // namespace tovik::ipc
