#include "base/json.hpp"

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

namespace {

// Copying and writing a value recurse once per level of nesting, so a deeper value from outside
// would overflow the stack; such text is refused while it is parsed.
constexpr size_t kMaxDepth = 1000;

// Builds the value as the library's own parser does, and stops past kMaxDepth.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(Value& out) : dom_(out) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Value::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Value::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Value::number_float_t v, const Value::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(Value::string_t& v) { return dom_.string(v); }
  bool binary(Value::binary_t& v) { return dom_.binary(v); }
  bool key(Value::string_t& v) { return dom_.key(v); }
  bool start_object(size_t n) { return ++depth_ <= kMaxDepth && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(size_t n) { return ++depth_ <= kMaxDepth && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <typename Exception>
  bool parse_error(size_t position, const std::string& token, const Exception& ex) {
    return dom_.parse_error(position, token, ex);  // throws ex
  }

 private:
  nlohmann::detail::json_sax_dom_parser<Value> dom_;
  size_t depth_ = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at `at` (just past the backslash's "u"), or -1.
int EscapedUnit(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int unit = 0;
  for (size_t i = at; i < at + 4; ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// Pages hand over JavaScript strings, which may hold a lone surrogate; the library refuses
// those, so each becomes an escaped U+FFFD (of the same length) before parsing. Nothing is
// copied when there is none.
std::optional<std::string> ReplaceLoneSurrogates(std::string_view text) {
  std::optional<std::string> out;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // the escaped character
      continue;
    }
    int unit = EscapedUnit(text, i + 2);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 11 < text.size() && text[i + 6] == '\\' &&
        text[i + 7] == 'u') {
      int low = EscapedUnit(text, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (!out) out.emplace(text);
      out->replace(i, 6, "\\ufffd");
    }
    i += 1;
  }
  return out;
}

Result<Value> ParseLimited(std::string_view text, bool strict) {
  std::optional<std::string> replaced = ReplaceLoneSurrogates(text);
  if (replaced) text = *replaced;
  Value v;
  DepthLimitedBuilder builder(v);
  try {
    // Syntax errors throw; a false result means the value nests too deep.
    if (!Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json,
                          strict)) {
      return Fail(Errorf("json: nesting deeper than {} levels", kMaxDepth));
    }
  } catch (const std::exception& e) {
    return Fail(Errorf("json: {}", e.what()));
  }
  return v;
}

}  // namespace

Result<Value> Parse(std::string_view text) { return ParseLimited(text, true); }

// Without the strict check the parser stops after the first complete value.
Result<Value> ParseFirst(std::string_view text) { return ParseLimited(text, false); }

std::string Dump(const Value& v, int indent) {
  return v.dump(indent, ' ', false, Value::error_handler_t::replace);
}

}  // namespace tovik::json
