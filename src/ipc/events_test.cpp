/*
 * Checks the exact script text made for an event, from an empty argument list to object and null
 * arguments.
 */
#include "ipc/events.hpp"

#include <gtest/gtest.h>

namespace tovik::ipc {
namespace {

// Written out again here, so that a changed dispatcher or queue name in the script fails the test.
constexpr std::string_view kPrefix =
    "(window.__tovikIPCDispatch||function(m){(window.__tovikIPCPending=window.__tovikIPCPending||"
    "[]).push(m)})(";

TEST(Script, WrapsTheMessage) {
  // In the last row the invalid byte FF must come out as U+FFFD, the bytes EF BF BD.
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Script(c.event, c.args), std::string(kPrefix) + c.want + ");") << c.event;
  }
}

}  // namespace
}  // namespace tovik::ipc
