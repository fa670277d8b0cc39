/*
 * Reads settings text over a copy of the defaults, so that an absent key keeps its default, then
 * mends values that do not fit, and writes the record back as indented JSON.
 */
#include "settings/values.hpp"

namespace tovik::settings {

namespace {

template <typename E>
void KeepMember(E& value, const E& fallback) {
  if (!value.Valid()) value = fallback;
}

}  // namespace

// The defaults are not checked themselves, so they must already be valid.
void Normalize(Values& v, const Values& defaults) {
  if (v.Folder.empty()) v.Folder = defaults.Folder;
  if (v.StoragePath.empty()) v.StoragePath = defaults.StoragePath;
  KeepMember(v.WindowPosition, defaults.WindowPosition);
  KeepMember(v.ShakeSensitivity, defaults.ShakeSensitivity);
  KeepMember(v.AppBehavior, defaults.AppBehavior);
  KeepMember(v.AccentColor, defaults.AccentColor);
  KeepMember(v.Theme, defaults.Theme);
  KeepMember(v.QuickActionLeft, defaults.QuickActionLeft);
  KeepMember(v.QuickActionRight, defaults.QuickActionRight);
}

Result<Values> ReadValues(std::string_view text, const Values& defaults) {
  Values values = defaults;
  // On an error the partly filled copy is dropped and only the error is returned.
  if (auto r = json::Unmarshal(text, values); !r) return Fail(r.error());
  Normalize(values, defaults);
  return values;
}

std::string WriteValues(const Values& values) { return json::Dump(json::Write(values), 2); }

}  // namespace tovik::settings
