// The drop notice a page posts after files were dropped on it: the drop point and the attributes
// of the drop target found under it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "shell/types.hpp"

namespace tovik::shell {

struct DropNotice {
  Point point;
  std::optional<std::map<std::string, std::string>> target;
};

// Reads {"x", "y", "target"}: coordinates of any number, rounded and held within int's range (0
// when missing or not a number); the target's text attributes, none when it is no object.
DropNotice ReadDropNotice(const json::Value& message);

}  // namespace tovik::shell
