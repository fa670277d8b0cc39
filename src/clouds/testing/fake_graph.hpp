// Microsoft Graph's drive on loopback: a path-addressed tree that matches paths without letter
// case and keeps each as it was first written, upload sessions taking fragments in
// multiples of 320 KiB, pre-authorised upload and download addresses that refuse a token, view
// links, and children listed in pages with absolute "@odata.nextLink" addresses.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/testing/loopback_server.hpp"
#include "clouds/testing/fake_oauth.hpp"

namespace tovik::clouds::testing {

class FakeGraph {
 public:
  FakeGraph(test::LoopbackServer& server, FakeOAuth& oauth);

  std::string api() const { return server_.base() + "/v1.0/me/drive"; }

  // Paths below the drive's root, as "Tovik Cloud/Work/a.txt", in any letter case.
  void Put(const std::string& path, std::string bytes);
  std::optional<std::string> Get(const std::string& path) const;
  // The path as the service shows it.
  std::string Displayed(const std::string& path) const;

  void SetPageSize(size_t n);
  // Next-page addresses start with this base in place of the server's own.
  void SetNextLinkBase(std::string base);
  void RefuseLinks(bool on);

 private:
  using Req = httplib::Request;
  using Res = httplib::Response;
  bool Authorized(const Req& req, Res& res) const;
  void Item(Res& res, int status, const std::string& path);
  void Children(const std::string& folder, size_t from, Res& res);
  // Stores the bytes at the path, under the spelling it already has.
  void Store(const std::string& path, test::Received content);

  struct File {
    std::string display;
    test::Received content;
  };

  test::LoopbackServer& server_;
  FakeOAuth& oauth_;
  mutable std::mutex mu_;
  std::map<std::string, File> files_;  // by lower-case path
  std::map<std::string, std::string> links_;
  struct Upload {
    std::string path;
    test::Received content;
  };
  std::map<std::string, Upload> uploads_;
  int serial_ = 0;
  size_t page_size_ = 200;
  std::string next_base_;
  bool refuse_links_ = false;
};

}  // namespace tovik::clouds::testing
