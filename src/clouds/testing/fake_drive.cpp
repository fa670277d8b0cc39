/*
 * Answers Google Drive v3 requests from memory, so that an adapter can be tested over loopback
 * HTTP. The constructor installs the routes. Their handlers check the token where one is needed,
 * then read or change the item and session tables under one mutex. An upload takes two steps:
 * Resumable opens a session and hands out its address, then Chunk collects bytes there and writes
 * the item once the last one is in. Tests reach the same tables directly by slash-separated path,
 * and can switch on refusals, small pages or repeated page tokens.
 */
#include "clouds/testing/fake_drive.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <regex>

namespace tovik::clouds::testing {

namespace {

constexpr int64_t kChunkUnit = 256 * 1024;
// An item is a folder only by carrying this MIME type; there is no separate flag.
const std::string kFolderType = "application/vnd.google-apps.folder";
const std::string kFilesPath = "/drive/v3/files";
const std::string kUploadPath = "/upload/drive/v3/files";

// Returns the first capture group. The pattern must match the whole path, not a part of it, and a
// mismatch gives an empty string.
std::string Captured(const httplib::Request& req, const std::string& pattern) {
  std::smatch m;
  std::regex_match(req.path, m, std::regex(pattern));
  return m.size() > 1 ? m[1].str() : std::string();
}

// One condition of a query, as Drive's query language writes it.
struct Clause {
  std::string term;  // "name", "parents", "trashed" or "mimeType"
  // False only for "!=", which ParseQuery accepts after name and mimeType.
  bool equal = true;
  std::string value;
};

// Parses "a and b and ..." of the terms the adapter may use; nullopt for anything Drive would
// refuse as an invalid query, such as a literal whose quote or backslash is not escaped.
std::optional<std::vector<Clause>> ParseQuery(const std::string& q) {
  size_t i = 0;
  auto spaces = [&] {
    while (i < q.size() && q[i] == ' ') ++i;
  };
  // Consumes the word if it comes next. On a mismatch only spaces have been skipped, so the caller
  // can go on to try another word at the same place.
  auto word = [&](std::string_view w) {
    spaces();
    if (q.compare(i, w.size(), w) != 0) return false;
    i += w.size();
    return true;
  };
  // Reads a quoted string and returns it unescaped: 'it\'s' gives it's. A missing closing quote
  // runs to the end of the text and gives nullopt.
  auto literal = [&]() -> std::optional<std::string> {
    spaces();
    if (i >= q.size() || q[i] != '\'') return std::nullopt;
    std::string out;
    for (++i; i < q.size(); ++i) {
      if (q[i] == '\'') {
        ++i;
        return out;
      }
      if (q[i] == '\\') {
        // A backslash may stand only before a quote or another backslash. The index then moves on
        // to the escaped character, which is appended like an ordinary one.
        if (i + 1 >= q.size() || (q[i + 1] != '\\' && q[i + 1] != '\'')) return std::nullopt;
        ++i;
      }
      out += q[i];
    }
    return std::nullopt;
  };
  std::vector<Clause> out;
  do {
    Clause c;
    spaces();
    // The parent condition is written the other way round, value first: 'id000001' in parents.
    if (i < q.size() && q[i] == '\'') {
      auto id = literal();
      if (!id || !word("in") || !word("parents")) return std::nullopt;
      c = {"parents", true, *id};
    } else if (word("trashed")) {
      if (!word("=")) return std::nullopt;
      if (word("false")) {
        c = {"trashed", true, "false"};
      } else if (word("true")) {
        c = {"trashed", true, "true"};
      } else {
        return std::nullopt;
      }
    } else {
      std::string term;
      if (word("name")) {
        term = "name";
      } else if (word("mimeType")) {
        term = "mimeType";
      } else {
        return std::nullopt;
      }
      // Trying "!=" first settles the operator: if it is there it is consumed and equal becomes
      // false, otherwise "=" has to follow.
      bool equal = !word("!=");
      if (equal && !word("=")) return std::nullopt;
      auto value = literal();
      if (!value) return std::nullopt;
      c = {term, equal, *value};
    }
    out.push_back(std::move(c));
    spaces();
    // Success is possible only here, after a complete clause. An empty query, or one ending in
    // "and ", fails in the next clause instead.
    if (i == q.size()) return out;
  } while (word("and "));
  return std::nullopt;
}

// The members that a "fields" value such as "nextPageToken,files(id,name)" asks for: top-level
// names, and for "files" the names inside its parentheses.
struct Fields {
  std::vector<std::string> top;
  std::vector<std::string> files;
  bool Has(const std::string& name) const {
    return std::find(top.begin(), top.end(), name) != top.end();
  }
};

// The added comma flushes the last name. For "nextPageToken,files(id,name)" top becomes
// nextPageToken and files, and files becomes id and name. The pointer inner serves only as a sign
// of being inside parentheses; names found there go to files whatever name stands before them.
Fields ParseFields(const std::string& text) {
  Fields out;
  std::string current;
  std::string* inner = nullptr;
  for (char c : text + ",") {
    if (c == '(') {
      out.top.push_back(current);
      current.clear();
      inner = &out.top.back();
    } else if (c == ')' || c == ',') {
      if (!current.empty()) (inner ? out.files : out.top).push_back(current);
      current.clear();
      if (c == ')') inner = nullptr;
    } else if (c != ' ') {
      current += c;
    }
  }
  return out;
}

// An empty list of names means no filter, so the whole record comes back. A name the record lacks
// is left out without an error.
nlohmann::json Only(const nlohmann::json& record, const std::vector<std::string>& names) {
  if (names.empty()) return record;
  nlohmann::json out = nlohmann::json::object();
  for (const auto& n : names) {
    if (record.contains(n)) out[n] = record[n];
  }
  return out;
}

// Empty parts are kept: "a/" gives "a" and "", and an empty path gives one empty part.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

}  // namespace

// Sets the HTTP status and repeats it as the code in the body. It returns void, so a handler can
// refuse and leave in one return statement.
void DriveError(httplib::Response& res, int status, const std::string& reason,
                const std::string& message) {
  res.status = status;
  nlohmann::json error{
      {"code", status},
      {"message", message},
      {"errors", {{{"domain", "global"}, {"reason", reason}, {"message", message}}}}};
  res.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
}

// The handlers capture this, so the fake must stay alive and in place for as long as the server
// may call them.
FakeDrive::FakeDrive(test::LoopbackServer& server, FakeOAuth& oauth)
    : server_(server), oauth_(oauth) {
  // Later routes come first: the general file route goes in before the particular ones.
  server_.Route("GET", kFilesPath + "/([^/]+)", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    std::lock_guard lock(mu_);
    std::string id = Captured(req, kFilesPath + "/([^/]+)");
    auto it = items_.find(id);
    if (it == items_.end()) return DriveError(res, 404, "notFound", "File not found: " + id + ".");
    // With alt=media the answer is the content, otherwise the metadata cut down to "fields". The
    // trashed flag is not looked at, so a trashed file can still be fetched by id.
    if (req.get_param_value("alt") == "media") {
      if (it->second.mime == kFolderType) {
        return DriveError(res, 403, "fileNotDownloadable",
                          "Only files with binary content can be downloaded.");
      }
      res.set_content(it->second.bytes, "application/octet-stream");
      return;
    }
    res.set_content(Only(Record(it->second), ParseFields(req.get_param_value("fields")).top).dump(),
                    "application/json");
  });
  server_.Route("DELETE", kFilesPath + "/([^/]+)", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    std::string id = Captured(req, kFilesPath + "/([^/]+)");
    {
      // Delete takes the mutex itself, so this check has its own scope and lets go of the lock
      // before that call.
      std::lock_guard lock(mu_);
      if (!items_.contains(id)) {
        return DriveError(res, 404, "notFound", "File not found: " + id + ".");
      }
    }
    Delete(id);
    res.status = 204;
  });
  server_.Route("GET", kFilesPath, [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    Files(req, res);
  });
  server_.Route("POST", kFilesPath, [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    // With exceptions turned off, malformed JSON gives a discarded value, which is_object()
    // rejects below. That test has to come before the value() calls, because value() throws on
    // anything but an object.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (req.get_header_value("Content-Type") != "application/json" || !body.is_object() ||
        !body.value("parents", nlohmann::json::array()).is_array() ||
        body.value("parents", nlohmann::json::array()).size() != 1) {
      return DriveError(res, 400, "badRequest", "Bad Request");
    }
    std::lock_guard lock(mu_);
    std::string parent = body["parents"][0].get<std::string>();
    // "root" has no entry in items_, so it has to be let through by name.
    if (parent != "root" && !items_.contains(parent)) {
      return DriveError(res, 404, "notFound", "File not found: " + parent + ".");
    }
    // An equal name under the same parent is no obstacle: a second item is made with its own id,
    // as Count can show.
    std::string id = MakeItem(body.value("name", "Untitled"), parent,
                              body.value("mimeType", "application/octet-stream"));
    res.set_content(Only(Record(items_[id]), ParseFields(req.get_param_value("fields")).top).dump(),
                    "application/json");
  });
  server_.Route("POST", kFilesPath + "/([^/]+)/permissions", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (req.get_header_value("Content-Type") != "application/json" || !body.is_object() ||
        !body.contains("role") || !body.contains("type")) {
      return DriveError(res, 400, "required", "Required");
    }
    std::lock_guard lock(mu_);
    std::string id = Captured(req, kFilesPath + "/([^/]+)/permissions");
    auto it = items_.find(id);
    // The id is checked before the refusal switch, so an unknown file gives 404 even while
    // permissions are refused.
    if (it == items_.end()) return DriveError(res, 404, "notFound", "File not found: " + id + ".");
    if (refuse_permissions_) {
      return DriveError(res, 403, "insufficientFilePermissions",
                        "The user does not have sufficient permissions for this file.");
    }
    it->second.shared = true;
    res.set_content(nlohmann::json{{"kind", "drive#permission"},
                                   {"id", "anyoneWithLink"},
                                   {"type", body["type"]},
                                   {"role", body["role"]}}
                        .dump(),
                    "application/json");
  });
  // POST starts a new file, marked by the empty id; PATCH below passes the id of the file whose
  // content is to be replaced.
  server_.Route("POST", kUploadPath, [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    Resumable(req, res, "");
  });
  server_.Route("PATCH", kUploadPath + "/([^/]+)", [this](const Req& req, Res& res) {
    if (!Authorized(req, res)) return;
    Resumable(req, res, Captured(req, kUploadPath + "/([^/]+)"));
  });
  // The session address carries its own grant: no token needed.
  server_.Route("PUT", kUploadPath + "(/[^/]+)?",
                [this](const Req& req, Res& res) { Chunk(req, res); });
  server_.Route("POST", "/revoke", [this](const Req& req, Res& res) {
    // Either the access or the refresh token is accepted. A missing parameter reads as an empty
    // string, which is refused before the comparison. The token is only recorded here, for Revoked
    // to return; oauth_ is not told.
    std::string token = req.get_param_value("token");
    if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded" ||
        token.empty() || (token != oauth_.accessToken() && token != oauth_.refreshToken())) {
      res.status = 400;
      res.set_content(R"({"error":"invalid_token","error_description":"Bad Request"})",
                      "application/json");
      return;
    }
    std::lock_guard lock(mu_);
    revoked_.push_back(token);
    res.set_content("{}", "application/json");
  });
}

// On failure the 401 answer is already written, so the caller only has to return.
bool FakeDrive::Authorized(const Req& req, Res& res) const {
  if (oauth_.Authorized(req)) return true;
  DriveError(res, 401, "authError", "Invalid Credentials");
  return false;
}

// These are all the members a client can get. Asking for another one, such as "size", leaves it
// out of the answer.
nlohmann::json FakeDrive::Record(const Item& item) const {
  return {{"kind", "drive#file"},
          {"id", item.id},
          {"name", item.name},
          {"mimeType", item.mime},
          {"trashed", item.trashed},
          {"webViewLink", "https://drive.google.com/file/d/" + item.id + "/view?usp=drivesdk"}};
}

// The caller must hold the mutex. The serial number is raised first and padded to six digits, so
// with serial_ at 6 the new id is id000007.
std::string FakeDrive::MakeItem(std::string name, std::string parent, std::string mime) {
  std::string id = fmt::format("id{:06}", ++serial_);
  items_[id] = Item{id, std::move(name), std::move(parent), std::move(mime)};
  return id;
}

// Answers a listing in three steps: parse the query, collect the matching items, cut out one page.
// The matches are worked out afresh on each request, so a change between two pages can shift what
// the next one holds.
void FakeDrive::Files(const Req& req, Res& res) {
  auto clauses = ParseQuery(req.get_param_value("q"));
  if (!clauses) return DriveError(res, 400, "invalid", "Invalid Value");
  Fields fields = ParseFields(req.get_param_value("fields"));
  std::lock_guard lock(mu_);
  for (const auto& c : *clauses) {
    // An empty refused_parent_ means that no folder is refused.
    if (c.term == "parents" && !refused_parent_.empty() && c.value == refused_parent_) {
      return DriveError(res, 403, "forbidden", "The user does not have sufficient permissions");
    }
  }
  std::vector<nlohmann::json> found;
  for (const auto& [id, item] : items_) {
    bool match = true;
    for (const auto& c : *clauses) {
      if (c.term == "parents") {
        match = match && item.parent == c.value;
      } else if (c.term == "trashed") {
        match = match && item.trashed == (c.value == "true");
      } else {
        const std::string& have = c.term == "name" ? item.name : item.mime;
        // Comparing the two booleans covers both operators. For mimeType != folder, a text/plain
        // item gives false == false and matches.
        match = match && (have == c.value) == c.equal;
      }
    }
    if (match) found.push_back(Only(Record(item), fields.files));
  }
  size_t from = 0;
  if (req.has_param("pageToken")) {
    std::string token = req.get_param_value("pageToken");
    if (!token.starts_with("page-")) return DriveError(res, 400, "invalid", "Invalid Value");
    // The token carries the index of the first match to return. With five matches and a page size
    // of 2, the tokens are page-2 and page-4, and the third page has one file and no token.
    from = std::stoul(token.substr(5));
  }
  nlohmann::json page{{"files", nlohmann::json::array()}};
  for (size_t i = from; i < found.size() && i < from + page_size_; ++i)
    page["files"].push_back(found[i]);
  // The token is sent only if "fields" names it; a client that leaves it out gets no sign of
  // further pages. With repeat_token_ set the token stays at page-2 in the same example, so a
  // client that follows it gets the second page again and again.
  if (from + page_size_ < found.size() && fields.Has("nextPageToken")) {
    page["nextPageToken"] = fmt::format("page-{}", repeat_token_ ? page_size_ : from + page_size_);
  }
  if (!fields.top.empty()) {
    std::vector<std::string> top = fields.top;
    page = Only(page, top);
  }
  res.set_content(page.dump(), "application/json");
}

// Opens an upload session and stores no content yet. An empty file id means a new file, whose name
// and parent come from the body. For an existing file the name in the body has no effect, since
// Chunk uses it only when creating.
void FakeDrive::Resumable(const Req& req, Res& res, const std::string& file) {
  if (req.get_param_value("uploadType") != "resumable") {
    return DriveError(res, 400, "badRequest", "Unsupported upload type");
  }
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (req.get_header_value("Content-Type") != "application/json" || !body.is_object()) {
    return DriveError(res, 400, "badRequest", "Bad Request");
  }
  std::lock_guard lock(mu_);
  // The parent stays "root" unless a new file's body names exactly one.
  Session session{file, body.value("name", "Untitled"), "root"};
  if (!file.empty()) {
    auto it = items_.find(file);
    if (it == items_.end())
      return DriveError(res, 404, "notFound", "File not found: " + file + ".");
  } else if (auto parents = body.value("parents", nlohmann::json::array());
             parents.is_array() && parents.size() == 1) {
    session.parent = parents[0].get<std::string>();
    if (session.parent != "root" && !items_.contains(session.parent)) {
      return DriveError(res, 404, "notFound", "File not found: " + session.parent + ".");
    }
  }
  std::string upload = std::to_string(++uploads_);
  sessions_[upload] = std::move(session);
  // location_base_ lets a test send the client to another host. Chunk finds the session by
  // upload_id alone, not by the file id in the path.
  std::string base = location_base_.empty() ? server_.base() : location_base_;
  res.set_header("Location", base + kUploadPath + (file.empty() ? "" : "/" + file) +
                                 "?uploadType=resumable&upload_id=" + upload);
  res.status = 200;
}

// Takes the next piece of an upload. For 600000 bytes, "bytes 0-524287/600000" carries 524288
// bytes, twice the unit, and gets 308 with "bytes=0-524287". Then "bytes 524288-599999/600000"
// carries the remaining 75712 and completes the file. A refused piece changes nothing in the
// session, so it can be sent again.
void FakeDrive::Chunk(const Req& req, Res& res) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(req.get_param_value("upload_id"));
  if (it == sessions_.end()) return DriveError(res, 404, "notFound", "Upload session not found");
  Session& s = it->second;
  std::string range = req.get_header_value("Content-Range");
  int64_t first = 0, last = 0, total = 0;
  char tail = 0;
  const auto size = static_cast<int64_t>(test::BodyLength(req));
  // The extra %c catches trailing text: a count of exactly 1 means that nothing follows the total.
  // The second form below does the same with 3.
  if (std::sscanf(range.c_str(), "bytes */%ld%c", &total, &tail) == 1) {
    // Nothing sent: only the end of an empty file, or a question where the upload stands.
    if (size != 0) return DriveError(res, 400, "badRequest", "Invalid Content-Range");
    // A total unlike what has arrived is answered with the state so far, without a Range header if
    // nothing has. If they are equal, as with 0 and 0 for an empty file, control goes on to the
    // completion below.
    if (total != s.received) {
      res.status = 308;
      if (s.received > 0) res.set_header("Range", fmt::format("bytes=0-{}", s.received - 1));
      return;
    }
  } else if (std::sscanf(range.c_str(), "bytes %ld-%ld/%ld%c", &first, &last, &total, &tail) != 3 ||
             first != s.received || last < first || last - first + 1 != size || last >= total) {
    return DriveError(res, 400, "badRequest", "Invalid Content-Range");
  } else if (last + 1 < total) {
    if (size % kChunkUnit != 0) {
      return DriveError(res, 400, "badRequest",
                        "Invalid request. The number of bytes uploaded is required to be a "
                        "multiple of 262144 bytes except for the last chunk.");
    }
    s.bytes += req.body;
    s.received += size;
    res.status = 308;
    res.set_header("Range", fmt::format("bytes=0-{}", s.received - 1));
    return;
  } else {
    s.bytes += req.body;
    s.received += size;
  }
  // Only a finished upload gets here. A new file therefore has no item, and shows up in no
  // listing, until its last byte is in.
  std::string id = s.file;
  if (id.empty()) {
    id = MakeItem(s.name, s.parent, "application/octet-stream");
  }
  Item& item = items_[id];
  // The new content replaces the old as a whole, while an existing file keeps its id, name, parent
  // and shared flag.
  item.bytes = std::move(s.bytes);
  item.size = s.received;
  // s refers into sessions_, so its bytes and count must be taken before this. A later request
  // with the same upload_id gets 404.
  sessions_.erase(it);
  res.status = 200;
  res.set_content(Only(Record(item), {"kind", "id", "name", "mimeType"}).dump(),
                  "application/json");
}

// Walks the path from "root", one name per level. The caller must hold the mutex, also while using
// the returned pointer, which points into items_. Trashed items are passed over at each level, so
// nothing below a trashed folder is found. Among items of equal name the first in the order of
// items_ wins.
const FakeDrive::Item* FakeDrive::Find(const std::string& path) const {
  std::string parent = "root";
  const Item* found = nullptr;
  for (const auto& name : Split(path)) {
    found = nullptr;
    for (const auto& [id, item] : items_) {
      if (item.parent == parent && item.name == name && !item.trashed) {
        found = &item;
        break;
      }
    }
    if (!found) return nullptr;
    parent = found->id;
  }
  return found;
}

// Writes a file directly, without an upload. For "a/b/c.txt" it looks up "a", then "a/b", and
// creates whichever is missing. An existing file keeps its id and type and gets new bytes.
std::string FakeDrive::Put(const std::string& path, std::string bytes) {
  std::lock_guard lock(mu_);
  auto parts = Split(path);
  std::string parent = "root";
  std::string prefix;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    prefix += (i ? "/" : "") + parts[i];
    const Item* folder = Find(prefix);
    parent = folder ? folder->id : MakeItem(parts[i], parent, kFolderType);
  }
  const Item* existing = Find(path);
  std::string id = existing ? existing->id : MakeItem(parts.back(), parent, "text/plain");
  // The size has to be read before the next line moves the bytes away.
  items_[id].size = static_cast<int64_t>(bytes.size());
  items_[id].bytes = std::move(bytes);
  return id;
}

// An empty file gives an empty string; nullopt stands for a missing path or a folder.
std::optional<std::string> FakeDrive::Get(const std::string& path) const {
  std::lock_guard lock(mu_);
  const Item* item = Find(path);
  if (!item || item->mime == kFolderType) return std::nullopt;
  return item->bytes;
}

// Gives an empty string if the path is missing or is not a folder.
std::string FakeDrive::FolderID(const std::string& path) const {
  std::lock_guard lock(mu_);
  const Item* item = Find(path);
  return item && item->mime == kFolderType ? item->id : std::string();
}

// Counts the items that share the found one's parent and name, so that a test can tell a replaced
// file, 1, from a duplicated one, 2.
size_t FakeDrive::Count(const std::string& path) const {
  std::lock_guard lock(mu_);
  const Item* first = Find(path);
  if (!first) return 0;
  size_t n = 0;
  for (const auto& [id, item] : items_) {
    n += item.parent == first->parent && item.name == first->name && !item.trashed;
  }
  return n;
}

bool FakeDrive::Shared(const std::string& path) const {
  std::lock_guard lock(mu_);
  const Item* item = Find(path);
  return item && item->shared;
}

// Marks this item alone. A folder's children keep their own flag, so a query by parent id still
// lists them although Find no longer reaches them.
void FakeDrive::Trash(const std::string& id) {
  std::lock_guard lock(mu_);
  if (auto it = items_.find(id); it != items_.end()) it->second.trashed = true;
}

void FakeDrive::Delete(const std::string& id) {
  std::lock_guard lock(mu_);
  // A folder goes with everything in it.
  std::function<void(const std::string&)> erase = [&](const std::string& gone) {
    // The ids are copied out first, because erasing from items_ during the loop over it would
    // invalidate the iterator.
    std::vector<std::string> children;
    for (const auto& [child, item] : items_) {
      if (item.parent == gone) children.push_back(child);
    }
    for (const auto& child : children) erase(child);
    items_.erase(gone);
  };
  erase(id);
}

// Use at least 1: with 0 the pages are empty and the token never moves forward.
void FakeDrive::SetPageSize(size_t n) {
  std::lock_guard lock(mu_);
  page_size_ = n;
}
void FakeDrive::RepeatPageToken(bool on) {
  std::lock_guard lock(mu_);
  repeat_token_ = on;
}
void FakeDrive::RefusePermissions(bool on) {
  std::lock_guard lock(mu_);
  refuse_permissions_ = on;
}
void FakeDrive::RefuseQueries(const std::string& path) {
  // FolderID takes the mutex itself, so it runs before the lock below. The id is looked up once: a
  // folder created later at this path is not refused. A path that is no folder gives an empty id,
  // which turns the refusal off.
  std::string id = FolderID(path);
  std::lock_guard lock(mu_);
  refused_parent_ = std::move(id);
}
// An empty base goes back to the server's own address. Sessions already opened keep the address
// they were given.
void FakeDrive::SetLocationBase(std::string base) {
  std::lock_guard lock(mu_);
  location_base_ = std::move(base);
}
std::vector<std::string> FakeDrive::Revoked() const {
  std::lock_guard lock(mu_);
  return revoked_;
}

}  // namespace tovik::clouds::testing
