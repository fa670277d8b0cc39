// What a handler answers: a JSON value, or JSON text it encoded itself, which the bridge and the
// synchronous endpoint splice into their answers as it stands.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::ipc {

class Reply {
 public:
  // Implicit, so a handler answers a value as it always did.
  Reply(json::Value value = nullptr) : value_(std::move(value)) {}
  // `text` must be exactly one JSON value, as json::Dump would write it.
  static Reply Encoded(std::string text);

  // The JSON text of the answer.
  std::string Encode() const&;
  std::string Encode() &&;
  // The answer as a value; encoded text is parsed.
  Result<json::Value> Decode() const;

 private:
  json::Value value_;
  std::optional<std::string> text_;
};

}  // namespace tovik::ipc
