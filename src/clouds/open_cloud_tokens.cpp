/*
 * Opens the token store by giving OpenSealedTokens the path of clouds.bin and two callbacks, which
 * seal and open with the same entropy and logger.
 */
#include "clouds/open_cloud_tokens.hpp"

#include "base/files.hpp"
#include "secrets/secrets.hpp"

namespace tovik::clouds {

static_assert(kTokenEntropy.size() == 15);

OpenedTokens openCloudTokens(const std::string& data_dir, const Logger& log) {
  return OpenSealedTokens(
      JoinPath(data_dir, "clouds.bin"),
      [log](std::string_view data) { return secrets::Seal(data, kTokenEntropy, log); },
      [log](std::string_view sealed) { return secrets::Open(sealed, kTokenEntropy, log); });
}

}  // namespace tovik::clouds
