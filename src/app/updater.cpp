/*
 * Decides whether this build gets an updater, and starts a downloaded installer. newUpdater turns
 * the values fixed at build time into an update client and hands it, with the publisher's key, to
 * a desktopUpdater. Install later checks an installer against that same key.
 */
#include "app/updater.hpp"

#include "app/build_values.hpp"
#include "app/relaunch.hpp"
#include "base/files.hpp"
#include "platform/signature.hpp"

namespace tovik::app {

Result<void> desktopUpdater::Install(const std::string& installer) {
  // This error is passed on unwrapped, while a failed start gets a prefix that names the step.
  if (auto r = platform::VerifySignature(installer, key_); !r) return Fail(r.error());
  if (auto r = startDetached(installer, {"--updated", "/S", "--force-run"}); !r) {
    return Fail(Errorf("starting installer: {}", r.error()));
  }
  return {};
}

UpdaterBuild BuiltUpdater() {
  return UpdaterBuild{.Feed = std::string(kBuiltUpdateFeed), .Key = platform::UpdateKey()};
}

Result<std::unique_ptr<service::Updater>> newUpdater(const domain::DistributionChannel& channel,
                                                     const std::string& version,
                                                     const UpdaterBuild& build) {
  // The order decides the answer: another channel is a success holding null, and a missing feed is
  // reported before a missing key.
  if (channel.value != "direct") return nullptr;
  if (build.Feed.empty()) return Fail(ErrNoUpdateSource);
  if (build.Key.size() != 32) return Fail(Error("this build has no publisher key"));
  auto cache = CacheHome(build.Env);
  if (!cache) return Fail(Errorf("finding $XDG_CACHE_HOME: {}", cache.error()));
  update::Client client{
      .Feed = build.Feed,
      .Current = version,
      .HTTP = std::make_shared<http::Client>(
          http::ClientOptions{.head_timeout = kUpdateHeadLimit,
                              .same_scheme_redirects = true,
                              .plain_http = http::PlainHTTP::kAllowed}),
      .Dir = JoinPath(JoinPath(*cache, "tovik-updater"), "pending"),
  };
  return std::make_unique<desktopUpdater>(std::move(client), build.Key);
}

}  // namespace tovik::app
