/*
 * Maps shelf folders and file names onto Google Drive, which addresses files by id. An operation
 * on a file first walks to its shelf folder with ensureFolder, which makes what is missing, then
 * looks the file up by name; an empty id stands for no such file. Folder ids are remembered twice:
 * in a path-to-id table stored beside the tokens, and in an in-memory set of ids already checked,
 * which spares later calls the check. The lock guards that set and isn't held across a request.
 */
#include "clouds/drive.hpp"

#include <algorithm>
#include <functional>
#include <iterator>

#include "clouds/addresses.hpp"
#include "clouds/names.hpp"
#include "clouds/transfers.hpp"

namespace tovik::clouds {

namespace {

constexpr std::string_view kNoRefreshToken =
    "Google did not return a refresh token. Please revoke Tovik's access on the permissions page "
    "of your Google Account, then connect again.";

http::Headers jsonType() {
  http::Headers headers;
  headers.Set("Content-Type", "application/json");
  return headers;
}

bool success(int status) { return status >= 200 && status < 300; }

}  // namespace

// For text between single quotes in a Drive query, where a bare quote would end the literal: it's
// becomes it\'s. Backslashes are doubled, so that one in a name can't change the meaning of what
// follows.
std::string escapeQuery(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

drive::drive(std::shared_ptr<session> s, DriveEndpoints ep) : s(std::move(s)), ep(std::move(ep)) {}

Result<void> drive::configured() const {
  if (s->cfg.ClientID.empty() || s->cfg.ClientSecret.empty()) {
    return Fail(Errorf("{}: Google Drive", ErrNotConfigured));
  }
  return {};
}

bool drive::Registered() const { return configured().has_value(); }

// Runs on sign-in and sign-out, as ids checked for one account say nothing about the next.
void drive::forgetVerified() {
  std::lock_guard lock(mu);
  verified.clear();
}

void drive::remember(const std::string& id) {
  std::lock_guard lock(mu);
  verified.insert(id);
}

// Connect hands this to signIn. Google gives a refresh token only for offline access, and to an
// account that has agreed before only when consent is asked for again, hence access_type and
// prompt.
std::string drive::authorizationURL(const std::string& redirect, const std::string& state,
                                    const std::string& challenge) const {
  return ep.Auth + "?" +
         formEncode({{"access_type", "offline"},
                     {"client_id", s->cfg.ClientID},
                     {"code_challenge", challenge},
                     {"code_challenge_method", "S256"},
                     {"prompt", "consent"},
                     {"redirect_uri", redirect},
                     {"response_type", "code"},
                     {"scope", std::string(kDriveScope)},
                     {"state", state}});
}

Result<void> drive::Connect(const Context& ctx, const Opener& open, const ProgressFn& progress) {
  if (auto r = configured(); !r) return r;
  return signIn(ctx, *s,
                {.address = std::bind_front(&drive::authorizationURL, this),
                 .missing_refresh = std::string(kNoRefreshToken),
                 .authorized = [this] { forgetVerified(); }},
                open, progress);
}

Result<void> drive::Disconnect(const Context& ctx) {
  // Read before Clear, which would leave nothing to revoke.
  TokenSet set = s->tokens->Token(s->provider).first;
  forgetVerified();
  if (auto r = s->tokens->Clear(s->provider); !r) return r;
  // The refresh token comes first as the longer-lived one; the access token stands in when there
  // is none.
  const std::string& token = set.RefreshToken.empty() ? set.AccessToken : set.RefreshToken;
  if (token.empty()) return {};
  // Best effort: the tokens are already forgotten here.
  std::string form = formEncode({{"token", token}});
  auto resp = doRetry(ctx, *s->http, [&](const Context&) -> Result<http::OutgoingRequest> {
    http::OutgoingRequest req{.method = "POST", .url = ep.Revoke};
    req.headers.Set("Content-Type", "application/x-www-form-urlencoded");
    req.body = http::BytesBody(form)();
    return req;
  });
  if (resp) drain(*resp);
  return {};
}

// Follows nextPageToken until a page comes without one. On failure out may already hold earlier
// pages, so callers go by the result first. A token seen before (A, B, A) would mean an endless
// loop and ends the query with an error, as does a token still open after kMaxListPages pages.
Result<void> drive::query(const Context& ctx, const std::string& op, const std::string& q,
                          const std::string& fields, std::vector<driveFile>& out) {
  std::set<std::string> tokens;
  std::string token;
  for (int pages = 0;; ++pages) {
    if (pages >= kMaxListPages) return Fail(Errorf("{}: more than {} pages", op, kMaxListPages));
    // nextPageToken must be named among the fields: Drive sends only what is asked for, and
    // without it a listing would look complete after one page.
    std::map<std::string, std::string> params{
        {"q", q}, {"fields", "nextPageToken," + fields}, {"spaces", "drive"}};
    if (!token.empty()) params["pageToken"] = token;
    auto page = s->doRecord<driveFileList>(ctx, op, "GET", ep.API + "/files?" + formEncode(params));
    if (!page) return Fail(page.error());
    std::ranges::move(page->files, std::back_inserter(out));
    token = std::move(page->nextPageToken);
    if (token.empty()) return {};
    if (!tokens.insert(token).second) {
      return Fail(Errorf("{}: the listing repeated a page token", op));
    }
  }
}

// Gives an empty id, not an error, when nothing matches. Drive allows several entries of one name
// in a folder; the first one returned is used.
Result<std::string> drive::findChild(const Context& ctx, const std::string& name,
                                     const std::string& parent, std::string_view mime_type) {
  std::string q =
      fmt::format("name='{}' and '{}' in parents and trashed=false", escapeQuery(name), parent);
  if (!mime_type.empty()) q += fmt::format(" and mimeType='{}'", mime_type);
  std::vector<driveFile> found;
  if (auto r = query(ctx, "Drive lookup", q, "files(id,name)", found); !r) return Fail(r.error());
  if (found.empty()) return std::string();
  return found.front().id;
}

// A 404 or a trashed folder is a plain no, which lets ensureFolder look again. Other failures are
// passed on, so that an outage isn't taken for a missing folder and answered by making a second
// one. A yes is kept until forgetVerified.
Result<bool> drive::folderUsable(const Context& ctx, const std::string& id) {
  {
    // Released before the request; remember takes the same lock again below.
    std::lock_guard lock(mu);
    if (verified.contains(id)) return true;
  }
  auto file = s->doRecord<driveFile>(ctx, "Drive folder check", "GET",
                                     ep.API + "/files/" + pathEscape(id) + "?fields=id,trashed");
  if (!file) {
    if (http::StatusOf(file.error()) == 404) return false;
    return Fail(file.error());
  }
  if (file->trashed) return false;
  remember(id);
  return true;
}

Result<void> drive::storeFolderCache(const std::map<std::string, std::string>& cache) {
  json::Value table = json::Value::object();
  for (const auto& [path, id] : cache) table[path] = id;
  // The other extras are read first and handed back along with the changed entry, so that storing
  // the cache doesn't drop them.
  Extras extras = s->tokens->Extra(s->provider).value_or(Extras{});
  extras[std::string(kDriveFolderCache)] = json::Dump(table);
  return s->tokens->SetExtra(s->provider, std::move(extras));
}

// Gives the id of the last folder in names, starting from "root", Drive's alias for the user's top
// folder. Cache keys are whole paths: Tovik Cloud, then Tovik Cloud/Novels. Each level takes the
// cached id if still usable, else a folder found by name, else a new one, and becomes the parent
// of the next.
Result<std::string> drive::ensureFolder(const Context& ctx, const std::vector<std::string>& names) {
  std::map<std::string, std::string> cache;
  if (auto extras = s->tokens->Extra(s->provider)) {
    auto it = extras->find(std::string(kDriveFolderCache));
    if (it != extras->end() && !it->second.empty() && !json::Unmarshal(it->second, cache)) {
      cache.clear();  // a damaged cache only costs lookups
    }
  }
  std::string parent = "root";
  std::string path;
  bool changed = false;
  for (const auto& name : names) {
    path = path.empty() ? name : path + "/" + name;
    if (auto cached = cache.find(path); cached != cache.end()) {
      auto usable = folderUsable(ctx, cached->second);
      if (!usable) return Fail(usable.error());
      if (*usable) {
        parent = cached->second;
        continue;
      }
      cache.erase(cached);
    }
    auto found = findChild(ctx, name, parent, kDriveFolderType);
    if (!found) return Fail(found.error());
    std::string id = std::move(*found);
    if (id.empty()) {
      http::BodyFactory body = jsonBody({{"mimeType", kDriveFolderType},
                                         {"name", name},
                                         {"parents", json::Value::array({parent})}});
      http::Headers headers = jsonType();
      auto made = s->doRecord<driveFile>(ctx, "creating Drive folder", "POST",
                                         ep.API + "/files?fields=id", &body, &headers);
      if (!made) return Fail(made.error());
      id = std::move(made->id);
      // An empty id must not get further: it would be cached and used as the next level's parent.
      if (id.empty()) return Fail(Error("creating Drive folder: the reply named no id"));
    }
    cache[path] = id;
    remember(id);
    changed = true;
    parent = id;
  }
  // An error during the walk returns before this and leaves the stored cache as it was; folders
  // made by then are found by name next time.
  if (changed) {
    if (auto r = storeFolderCache(cache); !r) return Fail(r.error());
  }
  return parent;
}

// Goes through ensureFolder, so even a lookup makes a missing shelf folder.
Result<std::string> drive::fileID(const Context& ctx, const std::string& folder,
                                  const std::string& filename) {
  auto parent = ensureFolder(ctx, {std::string(kRemoteRoot), folder});
  if (!parent) return Fail(parent.error());
  return findChild(ctx, filename, *parent, "");
}

// Uses Drive's resumable protocol: one request opens a session and gets its address in Location,
// then the content goes there in chunks by PUT. An existing file gets a new revision, since
// another create would leave two files of the same name side by side.
Result<void> drive::Upload(const Context& ctx, const LocalFile& local, const std::string& folder,
                           const std::string& filename, const PercentFn& percentFn) {
  if (auto r = checkNames(folder, filename); !r) return r;
  auto parent = ensureFolder(ctx, {std::string(kRemoteRoot), folder});
  if (!parent) return Fail(parent.error());
  auto existing = findChild(ctx, filename, *parent, "");
  if (!existing) return Fail(existing.error());

  http::Headers headers = jsonType();
  Result<http::Reply> init = Fail(Error("not sent"));
  if (existing->empty()) {
    http::BodyFactory body =
        jsonBody({{"name", filename}, {"parents", json::Value::array({*parent})}});
    init = s->Do(ctx, "POST", ep.Upload + "/files?uploadType=resumable", &body, &headers);
  } else {
    // A new revision of the same file: its name and folder stay.
    http::BodyFactory body = jsonBody(json::Value::object());
    init =
        s->Do(ctx, "PATCH", ep.Upload + "/files/" + pathEscape(*existing) + "?uploadType=resumable",
              &body, &headers);
  }
  if (!init) return Fail(init.error());
  if (!success(init->status())) return Fail(httpError("Drive upload init", *init));
  std::string location = init->headers().Get("Location").value_or("");
  drain(*init);
  if (location.empty()) return Fail(Error("Drive upload init returned no session URI"));

  return chunks(local, kDriveChunk, [&](const Chunk& chunk) -> Result<void> {
    const int64_t end = chunk.offset + chunk.size;
    const int64_t total = chunk.total;
    http::OutgoingRequest req{.method = "PUT", .url = location};
    req.headers.Set("Content-Range",
                    total == 0 ? std::string("bytes */0")
                               : fmt::format("bytes {}-{}/{}", chunk.offset, end - 1, total));
    auto resp = s->preauthorized(ctx, req, &chunk.body, ep.Upload);
    if (!resp) return Fail(resp.error());
    bool more = end < total;
    // While bytes remain (end 16 of 24) only 308 counts as accepted. For the last chunk, and for
    // an empty file, where 0 < 0 is false, it has to be a 2xx.
    if (more ? resp->status() != 308 : !success(resp->status())) {
      return Fail(httpError("Drive chunk upload", *resp));
    }
    drain(*resp);
    report(percentFn, percent(end, total));
    return {};
  });
}

// Lets anyone with the link read the file, then fetches the link; without the permission it would
// open only for those who already have access. The result is empty for a missing file or a
// refusal, while a failure that carries no HTTP status is returned as an error.
Result<std::string> drive::ShareLink(const Context& ctx, const std::string& folder,
                                     const std::string& filename) {
  if (auto r = checkNames(folder, filename); !r) return Fail(r.error());
  auto id = fileID(ctx, folder, filename);
  if (!id) return Fail(id.error());
  if (id->empty()) return std::string();
  const std::string file = ep.API + "/files/" + pathEscape(*id);
  // Drive's refusals (an organisation's sharing policy, say) give no link, not an error.
  auto refused = [](const Error& err) { return err.Detail<http::StatusDetail>() != nullptr; };

  http::BodyFactory body = jsonBody({{"role", "reader"}, {"type", "anyone"}});
  http::Headers headers = jsonType();
  if (auto r = s->doJSON(ctx, "Drive share permission", nullptr, "POST", file + "/permissions",
                         &body, &headers);
      !r) {
    if (refused(r.error())) return std::string();
    return Fail(r.error());
  }
  auto link =
      s->doRecord<driveLink>(ctx, "reading Drive link", "GET", file + "?fields=webViewLink");
  if (!link) {
    if (refused(link.error())) return std::string();
    return Fail(link.error());
  }
  return std::move(link->webViewLink);
}

Result<void> drive::Remove(const Context& ctx, const std::string& folder,
                           const std::string& filename) {
  if (auto r = checkNames(folder, filename); !r) return r;
  auto id = fileID(ctx, folder, filename);
  if (!id) return Fail(id.error());
  if (id->empty()) return {};
  // Deleted for good, not moved to the bin.
  auto r = s->doJSON(ctx, "deleting Drive file", nullptr, "DELETE",
                     ep.API + "/files/" + pathEscape(*id));
  // The file went between the lookup and the delete, which is the outcome asked for.
  if (!r && http::StatusOf(r.error()) == 404) return {};
  return r;
}

// Goes one level deep: the folders directly in the remote root, then the files directly in each.
// If the root or its folder list can't be had, it ends with no files gathered.
Listing drive::ListAll(const Context& ctx) {
  Listing out;
  auto root = ensureFolder(ctx, {std::string(kRemoteRoot)});
  if (!root) {
    out.error = root.error();
    return out;
  }
  std::vector<driveFile> folders;
  if (auto r = query(ctx, "listing Drive folders",
                     fmt::format("'{}' in parents and mimeType='{}' and trashed=false", *root,
                                 kDriveFolderType),
                     "files(id,name)", folders);
      !r) {
    out.error = r.error();
    return out;
  }
  for (const auto& folder : folders) {
    std::vector<driveFile> files;
    auto r = query(ctx, "listing Drive files",
                   fmt::format("'{}' in parents and trashed=false and mimeType!='{}'", folder.id,
                               kDriveFolderType),
                   "files(name)", files);
    if (!r) {
      // A cancelled call or a lost sign-in would fail for the remaining folders too, so the
      // listing ends here and keeps what it has.
      if (ctx.Done() || Is(r.error(), ErrReconnect)) {
        out.error = r.error();
        return out;
      }
      // The folder's files are left out and the other folders still listed.
      out.skipped.push_back(Errorf("Skipped the folder {} ({})", folder.name, r.error()));
      continue;
    }
    // Reached only when all pages of the folder are in, so one that fails midway adds none of its
    // files.
    for (const auto& file : files) out.files.push_back({folder.name, file.name});
  }
  return out;
}

Result<void> drive::Download(const Context& ctx, const std::string& folder,
                             const std::string& filename, const Destination& dest) {
  if (auto r = checkNames(folder, filename); !r) return r;
  auto id = fileID(ctx, folder, filename);
  if (!id) return Fail(id.error());
  // Unlike in Remove and ShareLink, a missing file is an error here, as there is nothing to save.
  if (id->empty()) return Fail(Errorf("{} isn't in Google Drive", filename));
  // alt=media asks for the content; without it Drive replies with the file's metadata.
  auto resp = s->Do(ctx, "GET", ep.API + "/files/" + pathEscape(*id) + "?alt=media");
  if (!resp) return Fail(resp.error());
  return saveReply(*resp, "downloading from Drive", dest);
}

}  // namespace tovik::clouds
