/*
 * Carries out the adapter's operations with Dropbox's HTTP API, which addresses files by path, so
 * no ids have to be looked up or kept. Operations on one file check the names first and then build
 * the path with dropboxPath. Calls with a JSON argument go through rpc; those that send file bytes
 * go through content, which moves the argument into a header. A small upload is one request, while
 * a larger one runs through a session whose id links its chunks, so these must be sent in order.
 * Listing asks for the whole tree and follows cursors page by page.
 */
#include "clouds/dropbox.hpp"

#include <functional>
#include <set>

#include "clouds/addresses.hpp"
#include "clouds/names.hpp"
#include "clouds/transfers.hpp"

namespace tovik::clouds {

namespace {

constexpr std::string_view kListing = "listing Dropbox files";

// Shared by the single upload and the last step of a session, so both store a file the same way:
// "overwrite" replaces an existing file where Dropbox would otherwise report a conflict, and
// "mute" keeps its clients from notifying the user.
json::Value commitArg(const std::string& path) {
  return {{"mode", "overwrite"}, {"mute", true}, {"path", path}};
}

// False when the error carries no HTTP status, as there is no reply to search then. The tag is
// looked for in the raw text, so it may stand anywhere in the body.
bool bodyHas(const Error& err, std::string_view tag) {
  const auto* h = err.Detail<http::StatusDetail>();
  return h && h->body.find(tag) != std::string::npos;
}

}  // namespace

// Empty parts are left out, so no double slash arises: "Work" and "a.txt" give the root followed
// by /Work/a.txt, and two empty strings give the bare root that ListAll starts from.
std::string dropboxPath(const std::string& folder, const std::string& filename) {
  std::string out = "/" + std::string(kRemoteRoot);
  for (const auto& part : {folder, filename}) {
    if (!part.empty()) out += "/" + part;
  }
  return out;
}

std::string apiArg(const json::Value& value) {
  // nlohmann's std::map objects sort their keys; ensure_ascii writes lower-case \u escapes and
  // surrogate pairs beyond U+FFFF. Names are checked to be UTF-8 before they get here.
  return nlohmann::json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

void appendListed(const dropboxPage& page, std::string_view root, std::vector<ListedFile>& out) {
  for (const auto& entry : page.entries) {
    // Skips folders and other entries that aren't files. The length check leaves at least one
    // character after the root and its slash, so substr can't go out of range or give an empty
    // name.
    if (entry.tag != "file" || entry.path_display.size() <= root.size() + 1) continue;
    std::string rest = entry.path_display.substr(root.size() + 1);
    // Splits at the last slash, so deeper folders stay in the folder part: "a/b/c.txt" becomes
    // folder "a/b" and file "c.txt".
    auto slash = rest.rfind('/');
    if (slash == std::string::npos) {
      out.push_back({"", std::move(rest)});
    } else {
      out.push_back({rest.substr(0, slash), rest.substr(slash + 1)});
    }
  }
}

dropbox::dropbox(std::shared_ptr<session> s, DropboxEndpoints ep)
    : s(std::move(s)), ep(std::move(ep)) {}

bool dropbox::Registered() const { return s->configured().has_value(); }

// The "offline" access type is what makes Dropbox issue a refresh token, which Connect insists on.
std::string dropbox::authorizationURL(const std::string& redirect, const std::string& state,
                                      const std::string& challenge) const {
  return ep.Auth + "?" +
         formEncode({{"client_id", s->cfg.ClientID},
                     {"code_challenge", challenge},
                     {"code_challenge_method", "S256"},
                     {"redirect_uri", redirect},
                     {"response_type", "code"},
                     {"state", state},
                     {"token_access_type", "offline"}});
}

Result<void> dropbox::Connect(const Context& ctx, const Opener& open, const ProgressFn& progress) {
  return signIn(
      ctx, *s,
      {.address = std::bind_front(&dropbox::authorizationURL, this),
       .missing_refresh = "Dropbox did not return a refresh token. Please try reconnecting."},
      open, progress);
}

Result<void> dropbox::Disconnect(const Context& ctx) {
  // Taken before the tokens are cleared, because the revocation below needs it. Failing to get one
  // doesn't stop the clearing; it just leaves nothing to revoke.
  auto token = s->accessToken(ctx, false);
  if (auto r = s->tokens->Clear(s->provider); !r) return r;
  if (!token) return {};
  // Best effort: the tokens are already forgotten here.
  auto resp = doRetry(ctx, *s->http, [&](const Context&) -> Result<http::OutgoingRequest> {
    http::OutgoingRequest req{.method = "POST", .url = ep.API + "/auth/token/revoke"};
    req.headers.Set("Authorization", "Bearer " + *token);
    return req;
  });
  if (resp) drain(*resp);
  return {};
}

// The argument travels as the JSON body. A null `result` is for callers with no use for the reply,
// such as Remove.
Result<void> dropbox::rpc(const Context& ctx, const std::string& op, const std::string& path,
                          const json::Value& arg, json::Value* result) {
  http::BodyFactory body = jsonBody(arg);
  http::Headers headers;
  headers.Set("Content-Type", "application/json");
  return s->doJSON(ctx, op, result, "POST", ep.API + path, &body, &headers);
}

// The body is taken up by the file's bytes, so the argument goes into the Dropbox-API-Arg header.
Result<void> dropbox::content(const Context& ctx, const std::string& op, const std::string& path,
                              const json::Value& arg, const http::BodyFactory& body,
                              json::Value* result) {
  http::Headers headers;
  headers.Set("Content-Type", "application/octet-stream");
  headers.Set("Dropbox-API-Arg", apiArg(arg));
  return s->doJSON(ctx, op, result, "POST", ep.Content + path, &body, &headers);
}

Result<void> dropbox::Upload(const Context& ctx, const LocalFile& local, const std::string& folder,
                             const std::string& filename, const PercentFn& percentFn) {
  if (auto r = checkNames(folder, filename); !r) return r;
  const std::string path = dropboxPath(folder, filename);
  // Lives outside the callback, as the first chunk sets it and the later ones need it.
  std::string session_id;
  return chunks(local, kDropboxSingleLimit, [&](const Chunk& chunk) -> Result<void> {
    const int64_t offset = chunk.offset;
    const int64_t end = offset + chunk.size;
    const int64_t total = chunk.total;
    // Decided by the whole size, so a file of exactly the limit still goes in one request.
    if (total <= kDropboxSingleLimit) {
      auto r =
          content(ctx, "Dropbox upload", "/files/upload", commitArg(path), chunk.body, nullptr);
      if (r) report(percentFn, 100);
      return r;
    }
    Result<void> r;
    // The file is larger than the limit here, so the first chunk isn't the last and the start has
    // nothing to commit. One byte over the limit means a start with the limit's worth of bytes and
    // a finish with a single byte.
    if (offset == 0) {
      constexpr std::string_view kStart = "Dropbox upload session start";
      json::Value reply;
      r = content(ctx, std::string(kStart), "/files/upload_session/start", {{"close", false}},
                  chunk.body, &reply);
      if (r) {
        auto started = readReply<dropboxUploadSession>(kStart, reply);
        if (!started) return Fail(started.error());
        if (started->session_id.empty()) {
          return Fail(Errorf("{}: no session id", kStart));
        }
        session_id = std::move(started->session_id);
      }
    } else {
      // The offset counts the bytes sent before this chunk; Dropbox refuses the chunk if its own
      // count differs.
      json::Value cursor{{"offset", offset}, {"session_id", session_id}};
      if (end < total) {
        r = content(ctx, "Dropbox upload session append", "/files/upload_session/append_v2",
                    {{"close", false}, {"cursor", cursor}}, chunk.body, nullptr);
      } else {
        // The last chunk goes along with the commit, and it is this call that makes the file
        // appear at its path.
        r = content(ctx, "Dropbox upload session finish", "/files/upload_session/finish",
                    {{"commit", commitArg(path)}, {"cursor", cursor}}, chunk.body, nullptr);
      }
    }
    if (r) report(percentFn, percent(end, total));
    return r;
  });
}

Result<std::string> dropbox::ShareLink(const Context& ctx, const std::string& folder,
                                       const std::string& filename) {
  if (auto r = checkNames(folder, filename); !r) return Fail(r.error());
  const std::string path = dropboxPath(folder, filename);
  constexpr std::string_view kCreating = "creating Dropbox link";
  json::Value reply;
  auto made = rpc(ctx, std::string(kCreating), "/sharing/create_shared_link_with_settings",
                  {{"path", path}}, &reply);
  if (made) {
    auto link = readReply<dropboxLink>(kCreating, reply);
    if (!link) return Fail(link.error());
    return std::move(link->url);
  }
  // Without a status Dropbox gave no answer, which is an error. An answer that refuses the link
  // gives an empty string, unless a link exists already and can be looked up.
  if (!made.error().Detail<http::StatusDetail>()) return Fail(made.error());
  if (!bodyHas(made.error(), "shared_link_already_exists")) return std::string();
  constexpr std::string_view kListingLinks = "listing Dropbox links";
  json::Value links;
  // "direct_only" leaves out links to the folders above, which would open more than this file.
  auto listed = rpc(ctx, std::string(kListingLinks), "/sharing/list_shared_links",
                    {{"direct_only", true}, {"path", path}}, &links);
  if (!listed) return std::string();
  auto found = readReply<dropboxLinks>(kListingLinks, links);
  if (!found) return Fail(found.error());
  if (found->links.empty()) return std::string();
  return std::move(found->links.front().url);
}

Result<void> dropbox::Remove(const Context& ctx, const std::string& folder,
                             const std::string& filename) {
  if (auto r = checkNames(folder, filename); !r) return r;
  auto r = rpc(ctx, "deleting Dropbox file", "/files/delete_v2",
               {{"path", dropboxPath(folder, filename)}}, nullptr);
  // A file that is already gone counts as removed, so a repeated call succeeds.
  if (!r && bodyHas(r.error(), "path_lookup/not_found")) return {};
  return r;
}

// On an error after the first page, `files` keeps what the earlier pages gave, so a caller has to
// look at `error` before taking the list as complete.
Listing dropbox::ListAll(const Context& ctx) {
  const std::string root = dropboxPath("", "");
  Listing out;
  json::Value reply;
  if (auto r = rpc(ctx, std::string(kListing), "/files/list_folder",
                   {{"path", root}, {"recursive", true}}, &reply);
      !r) {
    out.error = r.error();
    return out;
  }
  std::set<std::string> cursors;
  for (int pages = 1;; ++pages) {
    auto page = readReply<dropboxPage>(kListing, reply);
    if (!page) {
      out.error = page.error();
      return out;
    }
    appendListed(*page, root, out.files);
    if (!page->has_more) return out;
    const std::string& cursor = page->cursor;
    // A cursor seen before would fetch the same pages over and over, so the listing stops with an
    // error.
    if (!cursors.insert(cursor).second) {
      out.error = Error(fmt::format("{}: the listing repeated a cursor", kListing));
      return out;
    }
    // Reached only when more pages are waiting: a listing of exactly kMaxListPages pages has
    // returned above, and a longer one fails instead of being cut short silently.
    if (pages >= kMaxListPages) {
      out.error = Error(fmt::format("{}: more than {} pages", kListing, kMaxListPages));
      return out;
    }
    json::Value next;
    if (auto r = rpc(ctx, std::string(kListing), "/files/list_folder/continue",
                     {{"cursor", cursor}}, &next);
        !r) {
      out.error = r.error();
      return out;
    }
    reply = std::move(next);
  }
}

Result<void> dropbox::Download(const Context& ctx, const std::string& folder,
                               const std::string& filename, const Destination& dest) {
  if (auto r = checkNames(folder, filename); !r) return r;
  http::Headers headers;
  headers.Set("Dropbox-API-Arg", apiArg({{"path", dropboxPath(folder, filename)}}));
  // There is no body to send, as the path is in the header. The reply is the file itself and not
  // JSON, so it goes to saveReply.
  auto resp = s->Do(ctx, "POST", ep.Content + "/files/download", nullptr, &headers);
  if (!resp) return Fail(resp.error());
  return saveReply(*resp, "downloading from Dropbox", dest);
}

}  // namespace tovik::clouds
