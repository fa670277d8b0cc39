// Converts the earlier desktop version's settings store into this program's settings, cloud
// tokens and cloud extras.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "clouds/token_store.hpp"
#include "migrate/errors.hpp"
#include "migrate/os_crypt.hpp"
#include "settings/values.hpp"

namespace tovik::migrate {

struct ConvertOptions {
  settings::Values Defaults;      // the values to start from
  std::vector<std::string> Keys;  // the store's candidate key strings, tried in order
  UnprotectFunc Unprotect;  // opens what the operating system protected; empty when there is none
};

struct ConvertResult {
  settings::Values Settings;
  std::map<std::string, clouds::TokenSet> Tokens;  // by provider identifier
  std::map<std::string, clouds::Extras> Extras;    // by provider identifier
  std::vector<Error> Skipped;                      // one per value that was not imported
};

// The key strings built into this program, in the order they are tried (empty when built
// without them).
std::vector<std::string> BuiltInStoreKeys();

// Fails only when the store can't be read (ErrStoreUndecryptable); every value it could not take
// over is one entry of Skipped.
Result<ConvertResult> Convert(std::string_view config,
                              const std::optional<std::string>& local_state,
                              const ConvertOptions& options);

}  // namespace tovik::migrate
