// Google Drive's API v3 on loopback: files known by id with a parent and a bin flag, queries
// parsed with their quoting rules, results in pages that carry "nextPageToken" only when the fields
// ask for it, folders made through the API, resumable uploads whose PUTs must come in multiples of
// 256 KiB (answered 308 with "Range") but for the last, permissions, deletion, media downloads and
// the token revocation endpoint.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/loopback_server.hpp"
#include "clouds/testing/fake_oauth.hpp"

namespace tovik::clouds::testing {

class FakeDrive {
 public:
  FakeDrive(test::LoopbackServer& server, FakeOAuth& oauth);

  std::string api() const { return server_.base() + "/drive/v3"; }
  std::string upload() const { return server_.base() + "/upload/drive/v3"; }
  std::string revoke() const { return server_.base() + "/revoke"; }

  // Paths below the Drive's root, as "Tovik Cloud/Work/a.txt"; folders are made as needed and an
  // existing file of the path gets the new bytes. Gives the file's id.
  std::string Put(const std::string& path, std::string bytes);
  // The bytes of the file at the path, not counting what is in the bin.
  std::optional<std::string> Get(const std::string& path) const;
  // The id of the folder at the path, empty when there is none.
  std::string FolderID(const std::string& path) const;
  // How many files outside the bin lie at the path.
  size_t Count(const std::string& path) const;
  bool Shared(const std::string& path) const;
  void Trash(const std::string& id);
  void Delete(const std::string& id);

  void SetPageSize(size_t n);
  // Every page after the first gives the first page's token again.
  void RepeatPageToken(bool on);
  // New permissions are refused, as an organisation's policy does.
  void RefusePermissions(bool on);
  // Every query for what the folder at the path holds is refused.
  void RefuseQueries(const std::string& path);
  // Session addresses start with this base in place of the server's own.
  void SetLocationBase(std::string base);
  std::vector<std::string> Revoked() const;

 private:
  using Req = httplib::Request;
  using Res = httplib::Response;
  struct Item {
    std::string id;
    std::string name;
    std::string parent;
    std::string mime;
    bool trashed = false;
    bool shared = false;
    std::string bytes;
    int64_t size = 0;
  };
  struct Session {
    std::string file;  // the file a new revision is for; empty for a new file
    std::string name;
    std::string parent;
    std::string bytes;
    int64_t received = 0;
  };
  bool Authorized(const Req& req, Res& res) const;
  void Files(const Req& req, Res& res);
  void Resumable(const Req& req, Res& res, const std::string& file);
  void Chunk(const Req& req, Res& res);
  const Item* Find(const std::string& path) const;
  std::string MakeItem(std::string name, std::string parent, std::string mime);
  nlohmann::json Record(const Item& item) const;

  test::LoopbackServer& server_;
  FakeOAuth& oauth_;
  mutable std::mutex mu_;
  std::map<std::string, Item> items_;  // ids sort in the order of creation
  std::map<std::string, Session> sessions_;
  std::vector<std::string> revoked_;
  int serial_ = 0;
  int uploads_ = 0;
  size_t page_size_ = 100;
  bool repeat_token_ = false;
  bool refuse_permissions_ = false;
  std::string refused_parent_;
  std::string location_base_;
};

// An answer in Drive's error form.
void DriveError(httplib::Response& res, int status, const std::string& reason,
                const std::string& message);

}  // namespace tovik::clouds::testing
