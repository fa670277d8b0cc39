/*
 * Gives an answer as text or as a value; the encoded text, if there is one, takes precedence over
 * the value.
 */
#include "ipc/reply.hpp"

namespace tovik::ipc {

Reply Reply::Encoded(std::string text) {
  Reply reply;
  reply.text_ = std::move(text);
  return reply;
}

std::string Reply::Encode() const& { return text_ ? *text_ : json::Dump(value_); }

// Moves the text out, so a large answer isn't copied; the reply is spent afterwards.
std::string Reply::Encode() && { return text_ ? std::move(*text_) : json::Dump(value_); }

Result<json::Value> Reply::Decode() const {
  if (!text_) return value_;
  return json::Parse(*text_);
}

}  // namespace tovik::ipc
