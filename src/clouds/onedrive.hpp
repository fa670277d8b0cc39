// OneDrive over Microsoft Graph for the signed-in user's drive. Items are addressed by path below
// "Tovik Cloud"; the service makes the missing folders of a path uploaded to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A child in a listing; a folder carries the facet "folder", a file the facet "file".
struct graphItem {
  std::string name;
  std::optional<json::Value> folder;
  std::optional<json::Value> file;
};
// One page of an item's children.
struct graphChildren {
  std::vector<graphItem> value;
  std::string nextLink;  // empty on the last page
};
struct graphUploadSession {
  std::string uploadUrl;
};
struct graphLink {
  std::string webUrl;
};
struct graphPermission {
  graphLink link;
};
struct graphDownload {
  std::string downloadUrl;  // pre-authorised
};

class oneDrive final : public Adapter {
 public:
  oneDrive(std::shared_ptr<session> s, OneDriveEndpoints ep);

  bool Registered() const override;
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

template <>
struct tovik::json::Fields<tovik::clouds::graphItem> {
  using T = tovik::clouds::graphItem;
  static constexpr auto kList = std::make_tuple(
      json::F("name", &T::name), json::F("folder", &T::folder), json::F("file", &T::file));
};
template <>
struct tovik::json::Fields<tovik::clouds::graphChildren> {
  using T = tovik::clouds::graphChildren;
  static constexpr auto kList =
      std::make_tuple(json::F("value", &T::value), json::F("@odata.nextLink", &T::nextLink));
};
template <>
struct tovik::json::Fields<tovik::clouds::graphUploadSession> {
  using T = tovik::clouds::graphUploadSession;
  static constexpr auto kList = std::make_tuple(json::F("uploadUrl", &T::uploadUrl));
};
template <>
struct tovik::json::Fields<tovik::clouds::graphLink> {
  using T = tovik::clouds::graphLink;
  static constexpr auto kList = std::make_tuple(json::F("webUrl", &T::webUrl));
};
template <>
struct tovik::json::Fields<tovik::clouds::graphPermission> {
  using T = tovik::clouds::graphPermission;
  static constexpr auto kList = std::make_tuple(json::F("link", &T::link));
};
template <>
struct tovik::json::Fields<tovik::clouds::graphDownload> {
  using T = tovik::clouds::graphDownload;
  static constexpr auto kList =
      std::make_tuple(json::F("@microsoft.graph.downloadUrl", &T::downloadUrl));
};
