// Finds out whether a newer release is published and downloads its installer, checked against
// the feed's size and SHA-512 digest. Holds only its settings: any number of checks may use it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/http_client.hpp"
#include "base/result.hpp"
#include "update/progress.hpp"
#include "update/types.hpp"

namespace tovik::update {

// The longest a whole check may take.
inline constexpr std::chrono::seconds kCheckLimit{30};
// The most of the feed that is read.
inline constexpr size_t kMaxFeedSize = 1 << 20;
// The installer's file name when the address gives none of its own.
inline constexpr std::string_view kDefaultInstallerName = "Tovik-Setup.run";

struct Client {
  std::string Feed;                          // the feed's base address
  std::string Current;                       // the running program's version
  std::shared_ptr<const http::Client> HTTP;  // none: no limits of its own
  std::string Dir;                           // the download folder

  // The feed's release when its version is newer than `Current`, otherwise none.
  Result<std::optional<Release>> Check(const Context& ctx) const;
  // The path of the checked installer file; on failure no file is left.
  Result<std::string> Download(const Context& ctx, const Release& release,
                               const ProgressFunc& progress) const;
};

// The name a download from `url` is saved under (before its random prefix): the address's last
// path element when it ends in ".run", else kDefaultInstallerName.
std::string InstallerName(std::string_view url);

}  // namespace tovik::update
