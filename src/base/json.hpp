// JSON over nlohmann::json with one reader and one writer for every record.
//
// A record declares its fields once:
//
//   template <> struct tovik::json::Fields<StoredFile> {
//     static constexpr auto kList = std::make_tuple(
//         json::F("name", &StoredFile::Name),
//         json::F("folder", &StoredFile::Folder, json::Omit::Empty));
//   };
//
// Reading follows one set of rules everywhere: a key matches a field exactly or, failing that,
// ignoring case; unknown keys are ignored; a missing key leaves its field; null clears optionals,
// lists and maps and leaves any other field; an integer field takes only whole numbers. Writing
// puts the fields in table order. A type with its own form provides, found by argument-dependent
// lookup, `Result<void> ReadJSON(const json::Value&, T&)` and `json::Value WriteJSON(const T&)`.
#pragma once

#include <concepts>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json_object.hpp"
#include "base/result.hpp"
#include "base/unicode.hpp"

namespace tovik::json {

// Keys keep the order they were written in and are found in constant time.
using Value = nlohmann::basic_json<IndexedObject>;

enum class Omit { Never, Empty };

template <typename T, typename M>
struct Field {
  std::string_view key;
  M T::*member;
  Omit omit;
};

template <typename T, typename M>
constexpr Field<T, M> F(std::string_view key, M T::*member, Omit omit = Omit::Never) {
  return Field<T, M>{key, member, omit};
}

// Specialised by every record.
template <typename T>
struct Fields;

template <typename T>
concept Record = requires {
  Fields<T>::kList;
};

template <typename T>
concept CustomRead = requires(const Value& v, T& t) {
  { ReadJSON(v, t) } -> std::same_as<Result<void>>;
};
template <typename T>
concept CustomWrite = requires(const T& t) {
  { WriteJSON(t) } -> std::same_as<Value>;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

namespace detail {
std::string_view TypeName(const Value& v);
Error TypeError(const Value& v, std::string_view want);
Error InField(std::string_view key, const Error& err);
}  // namespace detail

template <typename T>
Result<void> Read(const Value& v, T& out);

template <Record T>
Result<void> ReadRecord(const Value& v, T& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return Fail(detail::TypeError(v, "an object"));
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    // The exact key first, then the first field that matches ignoring case.
    bool exact = false;
    std::apply([&](const auto&... field) { ((exact = exact || field.key == key), ...); },
               Fields<T>::kList);
    std::optional<Error> failed;
    bool done = false;
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            if (done) return;
            if (exact ? f.key != key : !EqualFold(f.key, key)) return;
            done = true;
            if (auto r = Read(it.value(), out.*(f.member)); !r) failed = r.error();
          };
          (one(field), ...);
        },
        Fields<T>::kList);
    if (failed) return Fail(detail::InField(key, *failed));
  }
  return {};
}

template <typename T>
Result<void> Read(const Value& v, T& out) {
  if constexpr (CustomRead<T>) {
    return ReadJSON(v, out);
  } else if constexpr (std::is_same_v<T, Value>) {
    out = v;
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return Read(v, *out);
  } else if constexpr (IsVector<T>::value) {
    if (v.is_null()) {
      out.clear();
      return {};
    }
    if (!v.is_array()) return Fail(detail::TypeError(v, "an array"));
    T items;
    items.reserve(v.size());
    for (const Value& element : v) {
      typename T::value_type item{};
      if (auto r = Read(element, item); !r) return r;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
  } else if constexpr (IsMap<T>::value) {
    if (v.is_null()) {
      out.clear();
      return {};
    }
    if (!v.is_object()) return Fail(detail::TypeError(v, "an object"));
    for (auto it = v.begin(); it != v.end(); ++it) {
      typename T::mapped_type item{};
      if (auto r = Read(it.value(), item); !r) return Fail(detail::InField(it.key(), r.error()));
      out[it.key()] = std::move(item);
    }
    return {};
  } else if constexpr (Record<T>) {
    return ReadRecord(v, out);
  } else {
    if (v.is_null()) return {};
    if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_boolean()) return Fail(detail::TypeError(v, "a boolean"));
      out = v.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      if (v.is_number_unsigned()) {
        auto n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
          return Fail(Errorf("json: number {} out of range", v.dump()));
        }
        out = static_cast<T>(n);
      } else if (v.is_number_integer()) {
        auto n = v.get<int64_t>();
        if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (n > 0 &&
             static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
          return Fail(Errorf("json: number {} out of range", v.dump()));
        }
        out = static_cast<T>(n);
      } else {
        return Fail(detail::TypeError(v, "a whole number"));
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!v.is_number()) return Fail(detail::TypeError(v, "a number"));
      out = v.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!v.is_string()) return Fail(detail::TypeError(v, "a string"));
      out = v.get<std::string>();
    } else {
      static_assert(sizeof(T) == 0, "no JSON reading rule for this type");
    }
    return {};
  }
}

template <typename T>
Value Write(const T& in);

template <typename T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
    return v.empty();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <typename T>
Value Write(const T& in) {
  if constexpr (CustomWrite<T>) {
    return WriteJSON(in);
  } else if constexpr (std::is_same_v<T, Value>) {
    return in;
  } else if constexpr (IsOptional<T>::value) {
    return in ? Write(*in) : Value(nullptr);
  } else if constexpr (IsVector<T>::value) {
    Value out = Value::array();
    for (const auto& item : in) out.push_back(Write(item));
    return out;
  } else if constexpr (IsMap<T>::value) {
    Value out = Value::object();
    for (const auto& [key, item] : in) out[key] = Write(item);
    return out;
  } else if constexpr (Record<T>) {
    Value out = Value::object();
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            const auto& member = in.*(f.member);
            if (f.omit == Omit::Empty && IsEmpty(member)) return;
            out[std::string(f.key)] = Write(member);
          };
          (one(field), ...);
        },
        Fields<T>::kList);
    return out;
  } else {
    return Value(in);
  }
}

// Parses exactly one JSON text.
Result<Value> Parse(std::string_view text);
// Parses the first JSON value of `text`; whatever follows it is ignored.
Result<Value> ParseFirst(std::string_view text);
// Parses and reads into `out` in one step.
template <typename T>
Result<void> Unmarshal(std::string_view text, T& out) {
  auto v = Parse(text);
  if (!v) return Fail(v.error());
  return Read(*v, out);
}

// Compact (indent < 0) or indented text; invalid UTF-8 in strings is replaced, never thrown.
std::string Dump(const Value& v, int indent = -1);

}  // namespace tovik::json
