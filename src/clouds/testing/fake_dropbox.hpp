// A Dropbox API v2 on loopback: a case-insensitive tree that keeps each path as it was first
// written, upload sessions that check their offsets, shared links, paged recursive listings and
// downloads, with the service's checks of what each call must and must not carry.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/testing/loopback_server.hpp"
#include "clouds/testing/fake_oauth.hpp"

namespace tovik::clouds::testing {

class FakeDropbox {
 public:
  explicit FakeDropbox(test::LoopbackServer& server, FakeOAuth& oauth);

  // What the adapter is given: API and Content both on this server.
  std::string api() const { return server_.base() + "/2"; }

  void Put(const std::string& path, std::string bytes);
  // The bytes stored at `path` (any letter case), or nullopt.
  std::optional<std::string> Get(const std::string& path) const;
  // Shows `path` in listings as the service displays it.
  std::string Displayed(const std::string& path) const;

  void SetPageSize(size_t n);
  // Every continuation gives the same cursor again and says there is more.
  void RepeatCursor(bool on);
  // Creating links is refused by the team's policy.
  void RefuseLinks(bool on);
  void AddLink(const std::string& path, const std::string& url);

 private:
  struct File {
    std::string display;
    test::Received content;
  };
  using Req = httplib::Request;
  using Res = httplib::Response;
  // Checks the token and, for content calls, the argument header; false when `res` is answered.
  bool Authorized(const Req& req, Res& res) const;
  bool ContentArg(const Req& req, Res& res, nlohmann::json& arg) const;
  bool RPCArg(const Req& req, Res& res, nlohmann::json& arg) const;
  void Commit(const nlohmann::json& commit, test::Received content, Res& res);
  void ListPage(size_t from, Res& res);

  test::LoopbackServer& server_;
  FakeOAuth& oauth_;
  mutable std::mutex mu_;
  std::map<std::string, File> files_;  // by lower-case path
  std::map<std::string, std::string> links_;
  std::map<std::string, test::Received> sessions_;  // by id
  int serial_ = 0;
  size_t page_size_ = 100;
  bool repeat_cursor_ = false;
  bool refuse_links_ = false;
};

// A 409 answer as Dropbox gives it: {"error_summary": summary, "error": {".tag": tag}}.
void DropboxError(httplib::Response& res, const std::string& summary);

}  // namespace tovik::clouds::testing
