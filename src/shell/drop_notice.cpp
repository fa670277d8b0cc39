/*
 * Turns a page's message into a notice whatever its shape: a part that is missing or malformed
 * falls back by itself.
 */
#include "shell/drop_notice.hpp"

#include "base/numbers.hpp"

namespace tovik::shell {

DropNotice ReadDropNotice(const json::Value& message) {
  DropNotice notice;
  if (!message.is_object()) return notice;
  auto coordinate = [&](const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_number() ? RoundSaturated<int>(it->get<double>()) : 0;
  };
  notice.point = Point{coordinate("x"), coordinate("y")};
  if (auto it = message.find("target"); it != message.end() && it->is_object()) {
    // Set before the loop, so a target without text attributes gives an empty map, not none.
    notice.target.emplace();
    for (const auto& [key, attr] : it->items()) {
      if (attr.is_string()) (*notice.target)[key] = attr.get<std::string>();
    }
  }
  return notice;
}

}  // namespace tovik::shell
