/*
 * Gives handlers an argument as parsed JSON, turning an absent one into null.
 */
#include "service/args.hpp"

namespace tovik::service {

Result<json::Value> rawArg(const ipc::Call& call, size_t index) {
  auto value = ipc::detail::ParseArg(call, index);
  if (!value) return Fail(value.error());
  return value->value_or(json::Value(nullptr));
}

}  // namespace tovik::service
