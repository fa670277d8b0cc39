/*
 * Converts between byte strings and their Base64 JSON object, reading through a one-field record
 * so that the general JSON reader does the key look-up and type check.
 */
#include "ipc/bytes.hpp"

#include <optional>

#include "base/base64.hpp"

namespace tovik::ipc {
namespace {

constexpr char kKey[] = "$bytes";

struct wireBytes {
  std::optional<std::string> B;
};

}  // namespace
}  // namespace tovik::ipc

template <>
struct tovik::json::Fields<tovik::ipc::wireBytes> {
  static constexpr auto kList = std::make_tuple(F(tovik::ipc::kKey, &tovik::ipc::wireBytes::B));
};

namespace tovik::ipc {

Result<void> ReadJSON(const json::Value& v, Bytes& out) {
  if (v.is_null()) return {};
  wireBytes wire;
  if (auto r = json::Read(v, wire); !r) return Fail(Errorf("binary value: {}", r.error()));
  // The optional is empty both for an absent key and for a null one, so both end here.
  if (!wire.B) return Fail(Error(R"(binary value: missing "$bytes")"));
  auto data = Base64Decode(*wire.B);
  if (!data) return Fail(Errorf("binary value: {}", data.error()));
  // Assigned only once decoding has succeeded, so a failure leaves `out` unchanged.
  out.data = std::move(*data);
  return {};
}

json::Value WriteJSON(const Bytes& in) {
  json::Value out = json::Value::object();
  out[kKey] = Base64Encode(in.data);
  return out;
}

}  // namespace tovik::ipc
