// Google Drive over its API v3. Drive knows files by id and lets one folder hold several files of
// one name, so names are resolved to ids with queries, and the ids of the folders "Tovik Cloud"
// and "Tovik Cloud/<shelf folder>" are kept in the token store's extra "folderIdsByPath".
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "clouds/adapter.hpp"
#include "clouds/session.hpp"

namespace tovik::clouds {

struct DriveEndpoints {
  std::string Auth;    // ".../o/oauth2/v2/auth"
  std::string Token;   // ".../token"
  std::string Revoke;  // ".../revoke"
  std::string API;     // ".../drive/v3"
  std::string Upload;  // ".../upload/drive/v3"
};

// The size of each PUT of a resumable upload: a multiple of the 256 KiB Drive takes.
inline constexpr int64_t kDriveChunk = 8 << 20;
inline constexpr std::string_view kDriveScope = "https://www.googleapis.com/auth/drive.file";
inline constexpr std::string_view kDriveFolderType = "application/vnd.google-apps.folder";
inline constexpr std::string_view kDriveFolderCache = "folderIdsByPath";

// For use inside a quoted literal of a Drive query: backslashes doubled, then apostrophes escaped.
std::string escapeQuery(std::string_view text);

// A Drive file as read from a query, a folder check or a new folder.
struct driveFile {
  std::string id;
  std::string name;
  bool trashed = false;
};
// One page of a query's results.
struct driveFileList {
  std::vector<driveFile> files;
  std::string nextPageToken;
};
struct driveLink {
  std::string webViewLink;
};

class drive final : public Adapter {
 public:
  drive(std::shared_ptr<session> s, DriveEndpoints ep);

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

  std::string authorizationURL(const std::string& redirect, const std::string& state,
                               const std::string& challenge) const;

  // The id of a file of that name in the parent (of that type, when given); empty when none.
  Result<std::string> findChild(const Context& ctx, const std::string& name,
                                const std::string& parent, std::string_view mime_type);
  // False for a folder Drive no longer has or holds in the bin.
  Result<bool> folderUsable(const Context& ctx, const std::string& id);
  // The id of the last folder of the chain below the Drive's root, each found or made.
  Result<std::string> ensureFolder(const Context& ctx, const std::vector<std::string>& names);

 private:
  // The client id and the client secret are both needed.
  Result<void> configured() const;
  void forgetVerified();
  void remember(const std::string& id);
  // Appends the files the query finds, page by page; on a failure `out` keeps what came before.
  Result<void> query(const Context& ctx, const std::string& op, const std::string& q,
                     const std::string& fields, std::vector<driveFile>& out);
  // The id of a stored file in the shelf folder's Drive folder; empty when there is none.
  Result<std::string> fileID(const Context& ctx, const std::string& folder,
                             const std::string& filename);
  Result<void> storeFolderCache(const std::map<std::string, std::string>& cache);

  std::shared_ptr<session> s;
  DriveEndpoints ep;
  std::mutex mu;  // guards `verified` only, never held across a request
  std::set<std::string> verified;
};

}  // namespace tovik::clouds

template <>
struct tovik::json::Fields<tovik::clouds::driveFile> {
  using T = tovik::clouds::driveFile;
  static constexpr auto kList = std::make_tuple(json::F("id", &T::id), json::F("name", &T::name),
                                                json::F("trashed", &T::trashed));
};
template <>
struct tovik::json::Fields<tovik::clouds::driveFileList> {
  using T = tovik::clouds::driveFileList;
  static constexpr auto kList =
      std::make_tuple(json::F("files", &T::files), json::F("nextPageToken", &T::nextPageToken));
};
template <>
struct tovik::json::Fields<tovik::clouds::driveLink> {
  using T = tovik::clouds::driveLink;
  static constexpr auto kList = std::make_tuple(json::F("webViewLink", &T::webViewLink));
};
