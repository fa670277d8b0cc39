// OneDrive over Microsoft Graph for the signed-in user's drive. Items are addressed by path below
// "Tovik Cloud"; the service makes the missing folders of a path uploaded to.
#pragma once

#include <memory>
#include <string>

#include "clouds/adapter.hpp"
#include "clouds/session.hpp"

namespace tovik::clouds {

struct OneDriveEndpoints {
  std::string Auth;   // ".../common/oauth2/v2.0/authorize"
  std::string Token;  // ".../common/oauth2/v2.0/token"
  std::string API;    // ".../v1.0/me/drive"
};

inline constexpr int64_t kOneDriveSingleLimit = 4 << 20;
// A multiple of the 320 KiB the service takes fragments in.
inline constexpr int64_t kOneDriveFragment = 10 << 20;
inline constexpr std::string_view kOneDriveScope = "openid offline_access Files.ReadWrite";

class oneDrive final : public Adapter {
 public:
  oneDrive(std::shared_ptr<session> s, OneDriveEndpoints ep);

  Result<void> Connect(const Context& ctx, const Opener& open, const ProgressFn& progress) override;
  Result<void> Disconnect(const Context& ctx) override;
  Result<void> Download(const Context& ctx, const std::string& folder, const std::string& filename,
                        const Destination& dest) override;
  Listing ListAll(const Context& ctx) override;
  Result<void> Remove(const Context& ctx, const std::string& folder,
                      const std::string& filename) override;
  Result<std::string> ShareLink(const Context& ctx, const std::string& folder,
                                const std::string& filename) override;
  Result<void> Upload(const Context& ctx, const LocalFile& local, const std::string& folder,
                      const std::string& filename, const PercentFn& percent) override;

  // API + "/root:/" + the escaped segments of "Tovik Cloud", the folder and the name, then ":"
  // and the suffix when there is one. A folder "Work/sub" is two segments.
  std::string itemURL(const std::string& folder, const std::string& filename,
                      const std::string& suffix = "") const;
  std::string authorizationURL(const std::string& redirect, const std::string& state,
                               const std::string& challenge) const;

 private:
  std::shared_ptr<session> s;
  OneDriveEndpoints ep;
};

}  // namespace tovik::clouds
