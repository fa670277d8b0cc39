/*
 * Parses one raw argument on behalf of Call::Arg and gives each failure the channel and index it
 * belongs to.
 */
#include "ipc/call.hpp"

#include "base/unicode.hpp"

namespace tovik::ipc::detail {

Error BadArgument(const Call& call, size_t index, const Error& cause) {
  return Errorf("{}: {} argument {}: {}", ErrBadArgument, call.Channel, index, cause);
}

Result<std::optional<json::Value>> ParseArg(const Call& call, size_t index) {
  if (index >= call.Args.size()) return std::nullopt;
  std::string_view raw = TrimSpace(call.Args[index]);
  // Tested before parsing because an empty text is not valid JSON, yet here it means that the
  // default stays.
  if (raw.empty() || raw == "null") return std::nullopt;
  auto value = json::Parse(raw);
  if (!value) return Fail(BadArgument(call, index, value.error()));
  return std::optional<json::Value>(std::move(*value));
}

}  // namespace tovik::ipc::detail
