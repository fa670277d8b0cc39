// The updater the service uses: the release feed and download of the update module, and the
// start of a downloaded installer once its signature is trusted. Only "direct" builds with a
// feed address and a publisher key have one.
#pragma once

#include <memory>
#include <string>

#include "base/xdg.hpp"
#include "domain/enums.hpp"
#include "service/interfaces.hpp"
#include "update/client.hpp"

namespace tovik::app {

// The longest the updater waits for an answer's head; the check as a whole has its own limit.
inline constexpr std::chrono::seconds kUpdateHeadLimit{30};

class desktopUpdater : public service::Updater {
 public:
  // `public_key`: the 32 raw bytes of the publisher's Ed25519 key.
  desktopUpdater(update::Client client, std::string public_key)
      : client_(std::move(client)), key_(std::move(public_key)) {}

  Result<std::optional<update::Release>> Check(const Context& ctx) override {
    return client_.Check(ctx);
  }
  Result<std::string> Download(const Context& ctx, const update::Release& release,
                               std::function<void(const update::Progress&)> progress) override {
    return client_.Download(ctx, release, progress);
  }
  // Starts the installer with "--updated", "/S" and "--force-run", detached, once its
  // signature checks out; nothing is started otherwise.
  Result<void> Install(const std::string& installer) override;

  const update::Client& Client() const { return client_; }

 private:
  update::Client client_;
  const std::string key_;
};

// A "direct" build made without an update feed: it simply has no updater, which is no fault.
inline const Error ErrNoUpdateSource = Sentinel("app: this build has no update feed");

// What a build fixes for its updater.
struct UpdaterBuild {
  std::string Feed;  // the feed's base address
  std::string Key;   // the publisher's key, 32 raw bytes
  Getenv Env = ProcessEnv;
};
UpdaterBuild BuiltUpdater();

// None on a channel other than "direct"; ErrNoUpdateSource when the build has no feed address;
// another error when it has a feed but no key or the cache folder can't be found (the caller
// goes on without an updater either way).
Result<std::unique_ptr<service::Updater>> newUpdater(const domain::DistributionChannel& channel,
                                                     const std::string& version,
                                                     const UpdaterBuild& build = BuiltUpdater());

}  // namespace tovik::app
