// The earlier version's data as the import finds it: the input is "config.json", then a NUL and
// "Local State" (none without the NUL). Only an unreadable store fails; whatever converts is
// what this program can take over: known providers with an access token each, settings that
// this program writes and reads back.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "clouds/types.hpp"
#include "migrate/convert.hpp"
#include "settings/values.hpp"

namespace {

bool Known(const std::string& provider) {
  for (std::string_view name : tovik::clouds::ProviderTag::kMembers) {
    if (name == provider) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> local_state;
  if (auto nul = input.find('\0'); nul != std::string_view::npos) {
    local_state = std::string(input.substr(nul + 1));
    input = input.substr(0, nul);
  }
  migrate::ConvertOptions options;
  options.Defaults.StoragePath = "/data";
  // The operating system's protection as the tests stand it in: "sealed:" before the key.
  options.Unprotect = [](std::string_view sealed) -> Result<std::string> {
    if (!sealed.starts_with("sealed:")) return Fail(Error("unprotect: not sealed"));
    return std::string(sealed.substr(7));
  };
  auto result = migrate::Convert(input, local_state, options);
  if (!result) {
    if (!Is(result.error(), migrate::ErrStoreUndecryptable)) std::abort();
    return 0;
  }
  for (const auto& [provider, set] : result->Tokens) {
    if (!Known(provider) || set.AccessToken.empty()) std::abort();
  }
  for (const auto& [provider, extras] : result->Extras) {
    if (!Known(provider) || extras.empty()) std::abort();
  }
  for (const Error& skipped : result->Skipped) {
    if (skipped.Message().empty()) std::abort();
  }
  settings::Values normalized = result->Settings;
  settings::Normalize(normalized, options.Defaults);
  auto again = settings::ReadValues(settings::WriteValues(normalized), options.Defaults);
  if (!again || !(*again == normalized)) std::abort();
  return 0;
}
