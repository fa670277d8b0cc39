/*
 * Answers Dropbox calls on the loopback server from maps in memory, which one mutex guards. The
 * constructor sets up a handler for each route; apart from revocation, these pass through
 * ContentArg or RPCArg, which check the token and read the argument, before they touch the maps.
 * Bytes sent in one request and bytes gathered over a session both end in Commit. Commit takes the
 * lock itself, so its callers must not hold it, while ListPage needs its caller to hold it. Files
 * and links share the lower-cased path as their key, and folders exist only as prefixes of file
 * paths.
 */
#include "clouds/testing/fake_dropbox.hpp"

#include <algorithm>

#include "base/unicode.hpp"

namespace tovik::clouds::testing {

namespace {

// The service matches paths without regard to letter case.
std::string Lower(const std::string& s) { return ToLower(s); }

nlohmann::json Metadata(const std::string& display, size_t size) {
  // With no slash in the path, rfind gives npos, and adding 1 wraps it to 0, so the whole path
  // becomes the name. "/Work/A.txt" gives the name "A.txt" and the id "id:/work/a.txt", an id that
  // stays the same when the file is overwritten.
  auto name = display.substr(display.rfind('/') + 1);
  return {{".tag", "file"},
          {"name", name},
          {"path_display", display},
          {"path_lower", Lower(display)},
          {"id", "id:" + Lower(display)},
          {"size", size}};
}

}  // namespace

void DropboxError(httplib::Response& res, const std::string& summary) {
  res.status = 409;
  // The tag is the summary up to its first slash: "path/not_found/" gives "path". A summary
  // without a slash is taken whole.
  auto tag = summary.substr(0, summary.find('/'));
  nlohmann::json body{{"error_summary", summary}, {"error", {{".tag", tag}}}};
  res.set_content(body.dump(), "application/json");
}

FakeDropbox::FakeDropbox(test::LoopbackServer& server, FakeOAuth& oauth)
    : server_(server), oauth_(oauth) {
  server_.Route("POST", "/2/files/upload", [this](const Req& req, Res& res) {
    nlohmann::json arg;
    if (!ContentArg(req, res, arg)) return;
    test::Received content;
    content.Add(req);
    // The lock is not held here, because Commit takes it and a std::mutex cannot be locked twice
    // by one thread.
    Commit(arg, std::move(content), res);
  });
  server_.Route("POST", "/2/files/upload_session/start", [this](const Req& req, Res& res) {
    nlohmann::json arg;
    if (!ContentArg(req, res, arg)) return;
    std::lock_guard lock(mu_);
    std::string id = "session-" + std::to_string(++serial_);
    // The entry is created by the subscript. Bytes sent with the start count towards the offset:
    // after a start with 100 bytes, the next call must say offset 100.
    sessions_[id].Add(req);
    res.set_content(nlohmann::json{{"session_id", id}}.dump(), "application/json");
  });
  // Appending and finishing differ only in what follows the added bytes, so both routes hold a
  // copy of this lambda and pass the flag.
  auto append = [this](const Req& req, Res& res, bool finish) {
    nlohmann::json arg;
    if (!ContentArg(req, res, arg)) return;
    // A unique_lock rather than a lock_guard, since finishing has to release the mutex before
    // Commit.
    std::unique_lock lock(mu_);
    auto cursor = arg.value("cursor", nlohmann::json::object());
    auto it = sessions_.find(cursor.value("session_id", std::string()));
    if (it == sessions_.end()) return DropboxError(res, "not_found/");
    // A missing offset becomes -1, which equals no size, so it is refused like a wrong one.
    auto offset = cursor.value("offset", int64_t{-1});
    // The session is left as it was and the answer names the right offset, so a client can go on
    // from there.
    if (offset != static_cast<int64_t>(it->second.size)) {
      res.status = 409;
      nlohmann::json body{
          {"error_summary", "incorrect_offset/"},
          {"error", {{".tag", "incorrect_offset"}, {"correct_offset", it->second.size}}}};
      res.set_content(body.dump(), "application/json");
      return;
    }
    // The finishing request's own body is added too, so it may carry the last bytes or none.
    it->second.Add(req);
    if (!finish) {
      res.set_content("null", "application/json");
      return;
    }
    // The bytes are moved out and the session erased while the lock is still held. From then on
    // the id is unknown: a second finish gets "not_found/", and so does one sent after Commit
    // refused the first.
    test::Received content = std::move(it->second);
    sessions_.erase(it);
    lock.unlock();
    Commit(arg.value("commit", nlohmann::json::object()), std::move(content), res);
  };
  server_.Route("POST", "/2/files/upload_session/append_v2",
                [append](const Req& req, Res& res) { append(req, res, false); });
  server_.Route("POST", "/2/files/upload_session/finish",
                [append](const Req& req, Res& res) { append(req, res, true); });

  server_.Route(
      "POST", "/2/sharing/create_shared_link_with_settings", [this](const Req& req, Res& res) {
        nlohmann::json arg;
        if (!RPCArg(req, res, arg)) return;
        std::lock_guard lock(mu_);
        auto key = Lower(arg.value("path", std::string()));
        // The order of checks decides the answer: a missing file comes before the refusal by
        // policy, and that before an existing link. With links refused, a path that already has
        // one still gets "not_authorized".
        if (!files_.contains(key)) return DropboxError(res, "path/not_found/");
        if (refuse_links_) return DropboxError(res, "settings_error/not_authorized/");
        if (links_.contains(key)) {
          return DropboxError(res, "shared_link_already_exists/metadata/");
        }
        // The number comes from the counter that also names upload sessions, so no two links made
        // here are alike.
        auto url = "https://www.dropbox.com/s/" + std::to_string(++serial_) + "/" +
                   files_[key].display.substr(files_[key].display.rfind('/') + 1);
        links_[key] = url;
        res.set_content(nlohmann::json{{".tag", "file"}, {"url", url}}.dump(), "application/json");
      });
  server_.Route("POST", "/2/sharing/list_shared_links", [this](const Req& req, Res& res) {
    nlohmann::json arg;
    if (!RPCArg(req, res, arg)) return;
    std::lock_guard lock(mu_);
    nlohmann::json links = nlohmann::json::array();
    // The files are not consulted, so a link given through AddLink is listed even without a file
    // at its path. A path without a link gets an empty array, not an error. The map holds one link
    // for a path at most, hence has_more is false.
    auto it = links_.find(Lower(arg.value("path", std::string())));
    if (it != links_.end()) links.push_back({{".tag", "file"}, {"url", it->second}});
    res.set_content(nlohmann::json{{"links", links}, {"has_more", false}}.dump(),
                    "application/json");
  });
  server_.Route("POST", "/2/files/delete_v2", [this](const Req& req, Res& res) {
    nlohmann::json arg;
    if (!RPCArg(req, res, arg)) return;
    std::lock_guard lock(mu_);
    auto it = files_.find(Lower(arg.value("path", std::string())));
    if (it == files_.end()) return DropboxError(res, "path_lookup/not_found/");
    // Taken before the erase, which would leave the iterator invalid.
    auto meta = Metadata(it->second.display, it->second.content.size);
    files_.erase(it);
    res.set_content(nlohmann::json{{"metadata", meta}}.dump(), "application/json");
  });
  server_.Route("POST", "/2/files/list_folder", [this](const Req& req, Res& res) {
    nlohmann::json arg;
    if (!RPCArg(req, res, arg)) return;
    if (!arg.value("recursive", false)) return DropboxError(res, "test/not_recursive");
    std::lock_guard lock(mu_);
    auto root = Lower(arg.value("path", std::string()));
    // The added slash keeps "/work" from matching "/workshop/a.txt". An empty path turns into "/",
    // the prefix of paths that start with a slash.
    bool any = std::any_of(files_.begin(), files_.end(),
                           [&](const auto& f) { return f.first.starts_with(root + "/"); });
    if (!any) return DropboxError(res, "path/not_found/");
    ListPage(0, res);
  });
  server_.Route("POST", "/2/files/list_folder/continue", [this](const Req& req, Res& res) {
    nlohmann::json arg;
    if (!RPCArg(req, res, arg)) return;
    std::lock_guard lock(mu_);
    auto cursor = arg.value("cursor", std::string());
    if (!cursor.starts_with("cursor-")) return DropboxError(res, "reset/");
    // What follows the seven characters of "cursor-" is the index of the first entry to give, as
    // ListPage wrote it: "cursor-100" goes on at the 101st file.
    ListPage(std::stoul(cursor.substr(7)), res);
  });
  server_.Route("POST", "/2/files/download", [this](const Req& req, Res& res) {
    // Content calls without a body take neither bytes nor a type.
    if (!req.body.empty() || !req.get_header_value("Content-Type").empty()) {
      res.status = 400;
      res.set_content("Error in call to API function \"files/download\": unexpected body",
                      "text/plain");
      return;
    }
    nlohmann::json arg;
    if (!ContentArg(req, res, arg)) return;
    std::lock_guard lock(mu_);
    auto it = files_.find(Lower(arg.value("path", std::string())));
    if (it == files_.end()) return DropboxError(res, "path/not_found/");
    // The body is taken up by the file's bytes, so the metadata travels in a header. The dump is
    // on one line and escapes characters outside ASCII, which keeps the header plain.
    res.set_header("Dropbox-API-Result",
                   Metadata(it->second.display, it->second.content.size).dump(-1, ' ', true));
    res.set_content(it->second.content.bytes, "application/octet-stream");
  });
  server_.Route("POST", "/2/auth/token/revoke", [this](const Req& req, Res& res) {
    if (!req.body.empty() || !req.get_header_value("Content-Type").empty()) {
      res.status = 400;
      return;
    }
    if (!Authorized(req, res)) return;
    res.set_content("null", "application/json");
  });
}

// Writes the 401 itself, so a caller that gets false has only to return.
bool FakeDropbox::Authorized(const Req& req, Res& res) const {
  if (oauth_.Authorized(req)) return true;
  res.status = 401;
  res.set_content(
      R"({"error_summary":"invalid_access_token/","error":{".tag":"invalid_access_token"}})",
      "application/json");
  return false;
}

bool FakeDropbox::ContentArg(const Req& req, Res& res, nlohmann::json& arg) const {
  if (!Authorized(req, res)) return false;
  auto bad = [&](const std::string& why) {
    res.status = 400;
    res.set_content("Error in call to API function: " + why, "text/plain");
    return false;
  };
  // Downloads are exempt because their route has already turned away any request with a
  // Content-Type.
  if (req.path != "/2/files/download" &&
      req.get_header_value("Content-Type") != "application/octet-stream") {
    return bad("bad Content-Type");
  }
  auto header = req.get_header_value("Dropbox-API-Arg");
  // Names outside ASCII must come as JSON escapes. The cast matters where char is signed: such
  // bytes would be negative there and never reach 0x80.
  if (std::any_of(header.begin(), header.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return bad("Dropbox-API-Arg must be ASCII");
  }
  // With exceptions off, bad JSON gives a discarded value, which is not an object. A missing
  // header reads as an empty string and ends the same way.
  arg = nlohmann::json::parse(header, nullptr, false);
  if (!arg.is_object()) return bad("could not decode Dropbox-API-Arg");
  return true;
}

bool FakeDropbox::RPCArg(const Req& req, Res& res, nlohmann::json& arg) const {
  if (!Authorized(req, res)) return false;
  // Compared whole, so a type with a charset added is refused.
  if (req.get_header_value("Content-Type") != "application/json") {
    res.status = 400;
    res.set_content("Error in call to API function: bad Content-Type", "text/plain");
    return false;
  }
  arg = nlohmann::json::parse(req.body, nullptr, false);
  if (!arg.is_object()) {
    res.status = 400;
    res.set_content("Error in call to API function: could not decode input as JSON", "text/plain");
    return false;
  }
  return true;
}

void FakeDropbox::Commit(const nlohmann::json& commit, test::Received content, Res& res) {
  auto path = commit.value("path", std::string());
  // A commit must ask for overwriting and be muted; a missing field counts as a wrong one. The
  // "test/" summary sets this refusal apart from the service's own errors.
  if (commit.value("mode", std::string()) != "overwrite" || !commit.value("mute", false)) {
    return DropboxError(res, "test/unexpected_commit");
  }
  std::lock_guard lock(mu_);
  auto& file = files_[Lower(path)];
  // Set for a new entry only: after "/Work/A.txt", a commit to "/work/a.txt" replaces the bytes
  // and still shows "/Work/A.txt".
  if (file.display.empty()) file.display = path;
  file.content = std::move(content);
  res.set_content(Metadata(file.display, file.content.size).dump(), "application/json");
}

// The caller holds mu_. The cursor is an index into the files in key order: with 250 files and
// pages of 100, the answers carry cursor-100, cursor-200 and cursor-300, and the last says there
// is no more.
void FakeDropbox::ListPage(size_t from, Res& res) {
  nlohmann::json entries = nlohmann::json::array();
  size_t i = 0;
  for (const auto& [key, file] : files_) {
    if (i >= from && i < from + page_size_)
      entries.push_back(Metadata(file.display, file.content.size));
    ++i;
  }
  // When repeating, the first page still moves on, to cursor-100 for instance; a continuation from
  // 100 then gives cursor-100 again, so a client that trusts has_more would loop.
  size_t next = repeat_cursor_ && from > 0 ? from : from + page_size_;
  bool more = repeat_cursor_ || next < files_.size();
  res.set_content(
      nlohmann::json{
          {"entries", entries}, {"cursor", "cursor-" + std::to_string(next)}, {"has_more", more}}
          .dump(),
      "application/json");
}

void FakeDropbox::Put(const std::string& path, std::string bytes) {
  std::lock_guard lock(mu_);
  auto& file = files_[Lower(path)];
  if (file.display.empty()) file.display = path;
  file.content = test::Received(std::move(bytes));
}

std::optional<std::string> FakeDropbox::Get(const std::string& path) const {
  std::lock_guard lock(mu_);
  // Looked up with find, since a subscript would create an empty file for an unknown path.
  auto it = files_.find(Lower(path));
  if (it == files_.end()) return std::nullopt;
  return it->second.content.bytes;
}

std::string FakeDropbox::Displayed(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(Lower(path));
  return it == files_.end() ? std::string() : it->second.display;
}

void FakeDropbox::SetPageSize(size_t n) {
  std::lock_guard lock(mu_);
  page_size_ = n;
}
void FakeDropbox::RepeatCursor(bool on) {
  std::lock_guard lock(mu_);
  repeat_cursor_ = on;
}
void FakeDropbox::RefuseLinks(bool on) {
  std::lock_guard lock(mu_);
  refuse_links_ = on;
}
// Replaces a link the path already has. Once the file exists and links are not refused, creating a
// link for it answers "shared_link_already_exists".
void FakeDropbox::AddLink(const std::string& path, const std::string& url) {
  std::lock_guard lock(mu_);
  links_[Lower(path)] = url;
}

}  // namespace tovik::clouds::testing
