// Byte strings on the wire: {"$bytes": standard Base64 with padding}, at any depth of a value.
#pragma once

#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::ipc {

struct Bytes {
  std::string data;

  bool operator==(const Bytes&) const = default;
};

// Reads {"$bytes": "..."} (other keys ignored); null leaves `out` as it is.
Result<void> ReadJSON(const json::Value& v, Bytes& out);
json::Value WriteJSON(const Bytes& in);

}  // namespace tovik::ipc
