#include "base/json.hpp"

#include <sstream>

namespace tovik::json {

namespace detail {

std::string_view TypeName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      return "integer";
    case Value::value_t::number_float:
      return "number";
    case Value::value_t::string:
      return "string";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    default:
      return "value";
  }
}

Error TypeError(const Value& v, std::string_view want) {
  return Errorf("json: cannot read {} {} as {}", TypeName(v),
                v.is_string() || v.is_number() ? Dump(v) : "value", want);
}

Error InField(std::string_view key, const Error& err) {
  return Errorf("{} (field {})", err, Quote(key));
}

}  // namespace detail

Result<Value> Parse(std::string_view text) {
  try {
    return Value::parse(text);
  } catch (const std::exception& e) {
    return Fail(Errorf("json: {}", e.what()));
  }
}

Result<Value> ParseFirst(std::string_view text) {
  // The stream reader stops after the first complete value.
  std::istringstream in{std::string(text)};
  Value v;
  try {
    in >> v;
  } catch (const std::exception& e) {
    return Fail(Errorf("json: {}", e.what()));
  }
  return v;
}

std::string Dump(const Value& v, int indent) {
  return v.dump(indent, ' ', false, Value::error_handler_t::replace);
}

}  // namespace tovik::json
