// The earlier version's formats as Node made them (testdata/make_fixtures.mjs).
#pragma once

#include <string>
#include <string_view>

#include "base/files.hpp"
#include "base/json.hpp"

namespace tovik::migrate::testing {

inline const json::Value& Fixtures() {
  static const json::Value fixtures = [] {
    auto text = ReadFile(TOVIK_MIGRATE_FIXTURES);
    auto parsed = text ? json::Parse(*text) : Result<json::Value>(Fail(text.error()));
    return parsed ? *parsed : json::Value();
  }();
  return fixtures;
}

inline std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A fixture's text member.
inline std::string Text(std::string_view key) {
  return Fixtures().value(std::string(key), std::string());
}

// The tests' stand-in for the operating system's protection: "sealed:" before the data.
inline Result<std::string> FakeUnprotect(std::string_view data) {
  if (!data.starts_with("sealed:")) return Fail(Error("unprotect: not sealed for this user"));
  return std::string(data.substr(7));
}

}  // namespace tovik::migrate::testing
