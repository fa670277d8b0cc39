// Dropbox over its API v2: JSON "RPC" calls, and "content" calls that carry file bytes in the body
// and their argument in the "Dropbox-API-Arg" header. Files are addressed by path below
// "/Tovik Cloud"; the service makes the missing folders of a path uploaded to.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clouds/adapter.hpp"
#include "clouds/session.hpp"

namespace tovik::clouds {

struct DropboxEndpoints {
  std::string Auth;     // ".../oauth2/authorize"
  std::string Token;    // ".../oauth2/token"
  std::string API;      // RPC calls, ".../2"
  std::string Content;  // content calls, ".../2"
};

// The whole-file upload limit, and the chunk of an upload session.
inline constexpr int64_t kDropboxSingleLimit = 8 << 20;

// "/Tovik Cloud/folder/file", leaving out empty parts.
std::string dropboxPath(const std::string& folder, const std::string& filename);
// Compact JSON, keys ascending, every character outside ASCII as a lower-case "\uXXXX" escape.
std::string apiArg(const json::Value& value);

// An entry of a folder listing; only those tagged "file" are used.
struct dropboxEntry {
  std::string tag;
  std::string path_display;
};
// One page of a folder listing.
struct dropboxPage {
  std::vector<dropboxEntry> entries;
  std::string cursor;
  bool has_more = false;
};
struct dropboxUploadSession {
  std::string session_id;
};
struct dropboxLink {
  std::string url;
};
struct dropboxLinks {
  std::vector<dropboxLink> links;
};

// The files of a listing page of the folder `root`, below it: the part of each path past the
// root's length (the service may spell the root in another letter case) split at its last "/".
void appendListed(const dropboxPage& page, std::string_view root, std::vector<ListedFile>& out);

class dropbox final : public Adapter {
 public:
  dropbox(std::shared_ptr<session> s, DropboxEndpoints ep);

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

  // The sign-in page's address for a redirect address, a state and a PKCE challenge.
  std::string authorizationURL(const std::string& redirect, const std::string& state,
                               const std::string& challenge) const;

 private:
  Result<void> rpc(const Context& ctx, const std::string& op, const std::string& path,
                   const json::Value& arg, json::Value* result);
  Result<void> content(const Context& ctx, const std::string& op, const std::string& path,
                       const json::Value& arg, const http::BodyFactory& body, json::Value* result);

  std::shared_ptr<session> s;
  DropboxEndpoints ep;
};

}  // namespace tovik::clouds

template <>
struct tovik::json::Fields<tovik::clouds::dropboxEntry> {
  using T = tovik::clouds::dropboxEntry;
  static constexpr auto kList =
      std::make_tuple(json::F(".tag", &T::tag), json::F("path_display", &T::path_display));
};
template <>
struct tovik::json::Fields<tovik::clouds::dropboxPage> {
  using T = tovik::clouds::dropboxPage;
  static constexpr auto kList =
      std::make_tuple(json::F("entries", &T::entries), json::F("cursor", &T::cursor),
                      json::F("has_more", &T::has_more));
};
template <>
struct tovik::json::Fields<tovik::clouds::dropboxUploadSession> {
  using T = tovik::clouds::dropboxUploadSession;
  static constexpr auto kList = std::make_tuple(json::F("session_id", &T::session_id));
};
template <>
struct tovik::json::Fields<tovik::clouds::dropboxLink> {
  using T = tovik::clouds::dropboxLink;
  static constexpr auto kList = std::make_tuple(json::F("url", &T::url));
};
template <>
struct tovik::json::Fields<tovik::clouds::dropboxLinks> {
  using T = tovik::clouds::dropboxLinks;
  static constexpr auto kList = std::make_tuple(json::F("links", &T::links));
};
