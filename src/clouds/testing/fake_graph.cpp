/*
 * Serves a Graph drive from memory: files and links are keyed by lower-case path, open uploads by
 * number, and folders are worked out from the files' paths. Handlers check the token first, except
 * at the upload and download addresses, which refuse one. Bytes from a simple PUT, a finished
 * upload session or a test's Put all reach the tree through Store. Store and Children expect the
 * caller to hold mu_, whereas Item locks it itself, so a handler must let go of the lock before
 * answering with Item.
 */
#include "clouds/testing/fake_graph.hpp"

#include <algorithm>
#include <regex>
#include <set>

#include "base/unicode.hpp"
#include "clouds/addresses.hpp"

namespace tovik::clouds::testing {

namespace {

constexpr size_t kFragmentUnit = 320 * 1024;
const std::string kRoot = "/v1.0/me/drive/root:/";

void GraphError(httplib::Response& res, int status, const std::string& code) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", {{"code", code}, {"message", code}}}}.dump(),
                  "application/json");
}

// The path's first group under `pattern` (the server matches routes itself).
std::string Captured(const httplib::Request& req, const std::string& pattern) {
  std::smatch m;
  std::regex_match(req.path, m, std::regex(pattern));
  // When nothing matches, the result is empty and so is the string given back.
  return m.size() > 1 ? m[1].str() : std::string();
}

// Escapes each segment by itself so that the slashes between them stay. The loop runs while start
// equals the size too, which keeps the slash at the end of "a/".
std::string Escaped(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (!out.empty()) out += '/';
    out += pathEscape(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The part of `path` past its first `n` segments.
std::string AfterSegments(const std::string& path, size_t n) {
  // For "Cloud/Work/a.txt", n = 2 gives "a.txt" and n = 3 gives an empty string, as no slash
  // follows the third segment.
  size_t start = 0;
  for (size_t i = 0; i < n && start != std::string::npos; ++i) {
    size_t slash = path.find('/', start);
    start = slash == std::string::npos ? slash : slash + 1;
  }
  return start == std::string::npos ? std::string() : path.substr(start);
}

// Counting segments lets a path be cut in its displayed spelling by what is known of another
// spelling; byte lengths would not do, as a Unicode letter's lower case may take a different
// number of bytes.
size_t Segments(const std::string& path) { return std::ranges::count(path, '/') + 1; }

}  // namespace

FakeGraph::FakeGraph(test::LoopbackServer& server, FakeOAuth& oauth)
    : server_(server), oauth_(oauth) {
  // Later routes come first: the item routes go in before the more particular ones.
  server_.Route("GET", kRoot + "(.+)", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    Item(res, 200, Captured(req, kRoot + "(.+)"));
  });
  server_.Route("DELETE", kRoot + "(.+)", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    std::lock_guard lock(mu_);
    if (files_.erase(ToLower(Captured(req, kRoot + "(.+)"))) == 0)
      return GraphError(res, 404, "itemNotFound");
    res.status = 204;
  });
  server_.Route("PUT", kRoot + "(.+):/content", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    std::string path = Captured(req, kRoot + "(.+):/content");
    {
      std::lock_guard lock(mu_);
      test::Received body;
      body.Add(req);
      Store(path, std::move(body));
    }
    Item(res, 201, path);
  });
  server_.Route("POST", kRoot + "(.+):/createUploadSession", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (req.get_header_value("Content-Type") != "application/json" || !body.is_object()) {
      return GraphError(res, 400, "invalidRequest");
    }
    std::lock_guard lock(mu_);
    std::string id = std::to_string(++serial_);
    // The path waits here with the bytes received so far; the file shows up in the tree only after
    // the last fragment.
    uploads_[id] = {Captured(req, kRoot + "(.+):/createUploadSession"), {}};
    res.set_content(nlohmann::json{{"uploadUrl", server_.base() + "/upload/" + id}}.dump(),
                    "application/json");
  });
  server_.Route("PUT", "/upload/([0-9]+)", [this](const Req& req, Res& res) {
    // Pre-authorised: a token here is refused.
    if (req.has_header("Authorization")) return GraphError(res, 401, "unauthenticated");
    std::unique_lock lock(mu_);
    auto it = uploads_.find(Captured(req, "/upload/([0-9]+)"));
    if (it == uploads_.end()) return GraphError(res, 404, "itemNotFound");
    size_t first = 0, last = 0, total = 0;
    // Both ends of the range are inclusive, so "bytes 0-327679/400000" must carry 327680 bytes.
    // Testing last < first ahead of the subtraction keeps the unsigned length from wrapping. A
    // fragment must start exactly where the stored bytes end, so gaps and repeats get 416.
    if (std::sscanf(req.get_header_value("Content-Range").c_str(), "bytes %zu-%zu/%zu", &first,
                    &last, &total) != 3 ||
        last < first || last - first + 1 != test::BodyLength(req) ||
        first != it->second.content.size) {
      return GraphError(res, 416, "invalidRange");
    }
    // The last fragment may have any length: after 327680 of 400000 bytes, the remaining 72320
    // pass because last + 1 equals the total.
    if (last + 1 < total && test::BodyLength(req) % kFragmentUnit != 0) {
      return GraphError(res, 400, "invalidRange");
    }
    it->second.content.Add(req);
    if (last + 1 < total) {
      res.status = 202;
      res.set_content(
          nlohmann::json{{"nextExpectedRanges", {std::to_string(last + 1) + "-"}}}.dump(),
          "application/json");
      return;
    }
    // Copied, because erasing the upload destroys the original and Item still needs the path after
    // that.
    std::string path = it->second.path;
    Store(path, std::move(it->second.content));
    uploads_.erase(it);
    lock.unlock();
    Item(res, 201, path);
  });
  server_.Route("POST", kRoot + "(.+):/createLink", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || body.value("type", "") != "view") {
      return GraphError(res, 400, "invalidRequest");
    }
    std::lock_guard lock(mu_);
    std::string path = ToLower(Captured(req, kRoot + "(.+):/createLink"));
    if (!files_.contains(path)) return GraphError(res, 404, "itemNotFound");
    if (refuse_links_) return GraphError(res, 403, "accessDenied");
    // The subscript gives an empty string the first time, and that is when an address is made.
    // Later calls for the same file get the same address back.
    auto& link = links_[path];
    if (link.empty()) link = "https://1drv.ms/u/s!" + std::to_string(++serial_);
    res.set_content(nlohmann::json{{"link", {{"type", "view"}, {"webUrl", link}}}}.dump(),
                    "application/json");
  });
  server_.Route("GET", kRoot + "(.+):/children", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    std::lock_guard lock(mu_);
    // The token is the index of the first child to give, as Children put it in the next-page
    // address; without one the listing starts at 0.
    size_t from = req.has_param("$skiptoken") ? std::stoul(req.get_param_value("$skiptoken")) : 0;
    Children(Captured(req, kRoot + "(.+):/children"), from, res);
  });
  server_.Route("GET", "/download/(.+)", [this](const Req& req, Res& res) {
    if (req.has_header("Authorization")) return GraphError(res, 401, "unauthenticated");
    std::lock_guard lock(mu_);
    auto it = files_.find(ToLower(Captured(req, "/download/(.+)")));
    if (it == files_.end()) return GraphError(res, 404, "itemNotFound");
    res.set_content(it->second.content.bytes, "application/octet-stream");
  });
}

bool FakeGraph::Authorized(const Req& req, Res& res) const {
  if (oauth_.Authorized(req)) return true;
  GraphError(res, 401, "InvalidAuthenticationToken");
  return false;
}

// Locks mu_ itself, so it must be called without the lock. The file is looked up anew by its path,
// and the answer uses the stored spelling rather than the caller's.
void FakeGraph::Item(Res& res, int status, const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = files_.find(ToLower(path));
  if (it == files_.end()) return GraphError(res, 404, "itemNotFound");
  const std::string& shown = it->second.display;
  res.status = status;
  res.set_content(nlohmann::json{{"id", shown},
                                 {"name", shown.substr(shown.rfind('/') + 1)},
                                 {"size", it->second.content.size},
                                 {"file", nlohmann::json::object()},
                                 {"@microsoft.graph.downloadUrl",
                                  server_.base() + "/download/" + Escaped(shown)}}
                      .dump(),
                  "application/json");
}

// The caller holds mu_. The full list of children is built on each call and then cut to the page.
// With "A/b/c.txt", "A/b/d.txt" and "A/e.txt", folder "A" has two children: the folder "b" and the
// file "e.txt".
void FakeGraph::Children(const std::string& folder, size_t from, Res& res) {
  std::set<std::string> folders;  // lower-case
  std::vector<nlohmann::json> all;
  // The slash keeps files of "workshop" out of the folder "work".
  const std::string prefix = ToLower(folder) + "/";
  for (const auto& [key, file] : files_) {
    if (!key.starts_with(prefix)) continue;
    std::string rest = AfterSegments(file.display, Segments(folder));
    auto slash = rest.find('/');
    if (slash == std::string::npos) {
      all.push_back({{"name", rest}, {"file", nlohmann::json::object()}});
    } else if (folders.insert(ToLower(rest.substr(0, slash))).second) {
      all.push_back({{"name", rest.substr(0, slash)}, {"folder", {{"childCount", 1}}}});
    }
  }
  // A folder without files does not exist in this tree, hence the 404. A continuation past the end
  // gets an empty page instead.
  if (all.empty() && from == 0) return GraphError(res, 404, "itemNotFound");
  nlohmann::json page{{"value", nlohmann::json::array()}};
  for (size_t i = from; i < all.size() && i < from + page_size_; ++i)
    page["value"].push_back(all[i]);
  // With 450 children and pages of 200, the first two pages point to 200 and 400, and the third
  // has no link, which ends the listing.
  if (from + page_size_ < all.size()) {
    std::string base = next_base_.empty() ? server_.base() : next_base_;
    page["@odata.nextLink"] =
        base + kRoot + Escaped(folder) +
        ":/children?$select=name,folder,file&$skiptoken=" + std::to_string(from + page_size_);
  }
  res.set_content(page.dump(), "application/json");
}

// The caller holds mu_. For a file already there only the bytes change; the key and the displayed
// path stay.
void FakeGraph::Store(const std::string& path, test::Received content) {
  auto it = files_.find(ToLower(path));
  if (it == files_.end()) {
    // A new file goes into its folders as the tree already spells them.
    std::string display = path;
    // Goes from the deepest folder upwards and stops at the first one known. With
    // "Work/Docs/a.txt" stored, "work/docs/New/b.txt" finds nothing under "work/docs/new/" but
    // matches "work/docs/", so it is shown as "Work/Docs/New/b.txt". The test slash > 0 keeps
    // slash - 1 from wrapping, which would restart the search at the end.
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      const std::string folder = ToLower(path.substr(0, slash)) + "/";
      // Keys with a common prefix lie together in the map, and lower_bound lands on the first of
      // them, so looking at this one entry settles whether the folder exists.
      auto known = files_.lower_bound(folder);
      if (known == files_.end() || !known->first.starts_with(folder)) continue;
      const size_t n = Segments(path.substr(0, slash));
      const std::string& spelled = known->second.display;
      display = spelled.substr(0, spelled.size() - AfterSegments(spelled, n).size()) +
                AfterSegments(path, n);
      break;
    }
    it = files_.emplace(ToLower(path), File{display, {}}).first;
  }
  it->second.content = std::move(content);
}
void FakeGraph::Put(const std::string& path, std::string bytes) {
  std::lock_guard lock(mu_);
  Store(path, test::Received(std::move(bytes)));
}
std::optional<std::string> FakeGraph::Get(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(ToLower(path));
  if (it == files_.end()) return std::nullopt;
  return it->second.content.bytes;
}
std::string FakeGraph::Displayed(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(ToLower(path));
  return it == files_.end() ? std::string() : it->second.display;
}
// Takes effect at the next request, even in the middle of a listing: the token holds an index, not
// a page number.
void FakeGraph::SetPageSize(size_t n) {
  std::lock_guard lock(mu_);
  page_size_ = n;
}
void FakeGraph::SetNextLinkBase(std::string base) {
  std::lock_guard lock(mu_);
  next_base_ = std::move(base);
}
void FakeGraph::RefuseLinks(bool on) {
  std::lock_guard lock(mu_);
  refuse_links_ = on;
}

}  // namespace tovik::clouds::testing
