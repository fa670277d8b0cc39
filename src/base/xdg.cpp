/*
 * Looks up the user's base folders through an environment reader the caller passes in, with the
 * three lookups sharing one rule in BaseFolder.
 */
#include "base/xdg.hpp"

#include <cstdlib>

#include "base/files.hpp"

namespace tovik {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace {

Result<std::string> BaseFolder(const Getenv& env, const std::string& variable,
                               const std::string& fallback) {
  // A relative or empty value counts as unset: XDG_CACHE_HOME=tmp falls through to $HOME/.cache.
  if (auto value = env(variable); value && !value->empty() && value->front() == '/') {
    return *value;
  }
  auto home = env("HOME");
  // HOME matters only once the variable has been passed over; without it the call fails.
  if (!home || home->empty()) {
    return Fail(Errorf("neither ${} nor $HOME are defined", variable));
  }
  return JoinPath(*home, fallback);
}

}  // namespace

Result<std::string> DataHome(const Getenv& env) {
  return BaseFolder(env, "XDG_DATA_HOME", ".local/share");
}
Result<std::string> CacheHome(const Getenv& env) {
  return BaseFolder(env, "XDG_CACHE_HOME", ".cache");
}
Result<std::string> StateHome(const Getenv& env) {
  return BaseFolder(env, "XDG_STATE_HOME", ".local/state");
}

}  // namespace tovik
