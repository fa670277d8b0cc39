/*
 * Carries out sign-in, transfers, listing, sharing and removal against OneDrive through one shared
 * session. Calls that take a folder and a file name pass checkNames first, then have itemURL build
 * the address. Metadata calls and small uploads go through the session's doJSON and doRecord,
 * while large uploads and downloads first ask the API for a ready-made address and then use it
 * through preauthorized. ListAll differs from the rest in that it returns what it gathered
 * together with its first error.
 */
#include "clouds/onedrive.hpp"

#include <functional>
#include <set>

#include "clouds/addresses.hpp"
#include "clouds/names.hpp"
#include "clouds/transfers.hpp"

namespace tovik::clouds {

namespace {

constexpr std::string_view kSelect = "?$select=name,folder,file";

// Empty segments are dropped, so "Work//sub/" adds the same as "Work/sub" and an empty path adds
// nothing. Each piece is escaped after the split, which keeps the slashes between them as
// separators.
void appendSegments(std::string& out, std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (!out.ends_with('/')) out += '/';
      out += pathEscape(path.substr(start, end - start));
    }
    start = end + 1;
  }
}

}  // namespace

oneDrive::oneDrive(std::shared_ptr<session> s, OneDriveEndpoints ep)
    : s(std::move(s)), ep(std::move(ep)) {}

bool oneDrive::Registered() const { return s->configured().has_value(); }

std::string oneDrive::itemURL(const std::string& folder, const std::string& filename,
                              const std::string& suffix) const {
  std::string out = ep.API + "/root:/";
  for (std::string_view part :
       {std::string_view(kRemoteRoot), std::string_view(folder), std::string_view(filename)}) {
    appendSegments(out, part);
  }
  // The colon closes the path, so that what follows is read as an action on the item and not as
  // part of its name.
  if (!suffix.empty()) out += ":" + suffix;
  return out;
}

// The S256 challenge ties the returned code to the secret held by whoever began the sign-in. The
// offline_access part of the scope is what asks for the refresh token that Connect needs.
std::string oneDrive::authorizationURL(const std::string& redirect, const std::string& state,
                                       const std::string& challenge) const {
  return ep.Auth + "?" +
         formEncode({{"client_id", s->cfg.ClientID},
                     {"code_challenge", challenge},
                     {"code_challenge_method", "S256"},
                     {"redirect_uri", redirect},
                     {"response_mode", "query"},
                     {"response_type", "code"},
                     {"scope", std::string(kOneDriveScope)},
                     {"state", state}});
}

Result<void> oneDrive::Connect(const Context& ctx, const Opener& open, const ProgressFn& progress) {
  return signIn(
      ctx, *s,
      {.address = std::bind_front(&oneDrive::authorizationURL, this),
       .missing_refresh = "Microsoft did not return a refresh token. Please try reconnecting."},
      open, progress);
}

Result<void> oneDrive::Disconnect(const Context&) { return s->tokens->Clear(s->provider); }

Result<void> oneDrive::Upload(const Context& ctx, const LocalFile& local, const std::string& folder,
                              const std::string& filename, const PercentFn& percentFn) {
  if (auto r = checkNames(folder, filename); !r) return r;
  std::string uploadURL;
  return chunks(local, kOneDriveFragment, [&](const Chunk& chunk) -> Result<void> {
    const int64_t end = chunk.offset + chunk.size;
    const int64_t total = chunk.total;
    // The whole size decides, not the chunk's: a 21 MiB file ends in a 1 MiB chunk that still
    // belongs to its upload session. A file within the limit is smaller than one fragment, so this
    // PUT carries all of it. An empty file goes this way too, as it has no last byte to name in a
    // range.
    if (total <= kOneDriveSingleLimit) {
      http::Headers headers;
      headers.Set("Content-Type", "application/octet-stream");
      auto r = s->doJSON(ctx, "OneDrive upload", nullptr, "PUT",
                         itemURL(folder, filename, "/content"), &chunk.body, &headers);
      if (r) report(percentFn, 100);
      return r;
    }
    // Opens the upload session once, on the first fragment; uploadURL lives outside the lambda so
    // that later fragments reuse it. With "replace" an existing file of that name is overwritten.
    if (chunk.offset == 0) {
      http::BodyFactory body =
          jsonBody({{"item", {{"@microsoft.graph.conflictBehavior", "replace"}}}});
      http::Headers headers;
      headers.Set("Content-Type", "application/json");
      auto made = s->doRecord<graphUploadSession>(ctx, "creating OneDrive upload session", "POST",
                                                  itemURL(folder, filename, "/createUploadSession"),
                                                  &body, &headers);
      if (!made) return Fail(made.error());
      uploadURL = std::move(made->uploadUrl);
    }
    http::OutgoingRequest req{.method = "PUT", .url = uploadURL};
    // Range ends are inclusive, hence end - 1: the second fragment of a 25 MiB file is "bytes
    // 10485760-20971519/26214400".
    req.headers.Set("Content-Range", fmt::format("bytes {}-{}/{}", chunk.offset, end - 1, total));
    auto resp = s->preauthorized(ctx, req, &chunk.body, ep.API);
    if (!resp) return Fail(resp.error());
    if (resp->status() < 200 || resp->status() >= 300) {
      return Fail(httpError("OneDrive chunk upload", *resp));
    }
    drain(*resp);
    report(percentFn, percent(end, total));
    return {};
  });
}

Result<std::string> oneDrive::ShareLink(const Context& ctx, const std::string& folder,
                                        const std::string& filename) {
  if (auto r = checkNames(folder, filename); !r) return Fail(r.error());
  http::BodyFactory body = jsonBody({{"scope", "anonymous"}, {"type", "view"}});
  http::Headers headers;
  headers.Set("Content-Type", "application/json");
  auto made =
      s->doRecord<graphPermission>(ctx, "creating OneDrive link", "POST",
                                   itemURL(folder, filename, "/createLink"), &body, &headers);
  if (!made) {
    // A refusal that carries an HTTP status, such as for a missing file, gives an empty link and
    // no error; other failures are passed on.
    if (made.error().Detail<http::StatusDetail>()) return std::string();
    return Fail(made.error());
  }
  return std::move(made->link.webUrl);
}

Result<void> oneDrive::Remove(const Context& ctx, const std::string& folder,
                              const std::string& filename) {
  if (auto r = checkNames(folder, filename); !r) return r;
  auto r = s->doJSON(ctx, "deleting OneDrive file", nullptr, "DELETE", itemURL(folder, filename));
  // A file already gone counts as removed, so a repeated call succeeds.
  if (!r && http::StatusOf(r.error()) == 404) return {};
  return r;
}

Listing oneDrive::ListAll(const Context& ctx) {
  Listing out;
  auto root = s->doRecord<graphChildren>(ctx, "listing OneDrive folders", "GET",
                                         itemURL("", "", "/children") + std::string(kSelect));
  if (!root) {
    out.error = root.error();
    return out;
  }
  auto keep = [&](Error err) {
    if (!out.error) out.error = std::move(err);
  };
  for (const auto& child : root->value) {
    // Files directly in the root are skipped; the listing covers files inside folders.
    if (!child.folder) continue;
    const std::string& folder = child.name;
    std::string next = itemURL(folder, "", "/children") + std::string(kSelect);
    std::set<std::string> seen;
    for (int pages = 0; !next.empty(); ++pages) {
      // Reached only with another page still pending, so a folder of exactly kMaxListPages pages
      // does not fail here.
      if (pages >= kMaxListPages) {
        keep(Errorf("listing OneDrive files: more than {} pages", kMaxListPages));
        break;
      }
      // Addresses are recorded before they are fetched, so a link back to the first page is caught
      // too.
      if (!seen.insert(next).second) {
        keep(Error("listing OneDrive files: the listing repeated a page"));
        break;
      }
      // A next-page address elsewhere than the API is refused by the session, token unsent.
      if (auto r = checkServerAddress(next, ep.API); !r) {
        keep(r.error());
        break;
      }
      auto page = s->doRecord<graphChildren>(ctx, "listing OneDrive files", "GET", next);
      if (!page) {
        // The other folders are still listed; the error says the result is partial.
        keep(page.error());
        break;
      }
      for (const auto& item : page->value) {
        // Subfolders are passed over, so the listing goes one level deep.
        if (item.file) out.files.push_back({folder, item.name});
      }
      next = std::move(page->nextLink);
    }
  }
  return out;
}

Result<void> oneDrive::Download(const Context& ctx, const std::string& folder,
                                const std::string& filename, const Destination& dest) {
  if (auto r = checkNames(folder, filename); !r) return r;
  // The address is asked for anew at each download, as the service's download addresses expire
  // soon.
  auto item = s->doRecord<graphDownload>(
      ctx, "reading OneDrive file", "GET",
      itemURL(folder, filename) + "?$select=id,@microsoft.graph.downloadUrl");
  if (!item) return Fail(item.error());
  const std::string& url = item->downloadUrl;
  if (url.empty()) return Fail(Errorf("OneDrive gave no download URL for {}", filename));
  auto resp =
      s->preauthorized(ctx, http::OutgoingRequest{.method = "GET", .url = url}, nullptr, ep.API);
  if (!resp) return Fail(resp.error());
  return saveReply(*resp, "downloading from OneDrive", dest);
}

}  // namespace tovik::clouds
