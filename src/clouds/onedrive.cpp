#include "clouds/onedrive.hpp"

#include <functional>
#include <set>

#include "clouds/addresses.hpp"
#include "clouds/names.hpp"
#include "clouds/transfers.hpp"

namespace tovik::clouds {

namespace {

constexpr std::string_view kSelect = "?$select=name,folder,file";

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

std::string oneDrive::itemURL(const std::string& folder, const std::string& filename,
                              const std::string& suffix) const {
  std::string out = ep.API + "/root:/";
  for (std::string_view part :
       {std::string_view(kRemoteRoot), std::string_view(folder), std::string_view(filename)}) {
    appendSegments(out, part);
  }
  if (!suffix.empty()) out += ":" + suffix;
  return out;
}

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
  return chunks(
      local, kOneDriveFragment,
      [&](std::string_view bytes, int64_t offset, int64_t total) -> Result<void> {
        const int64_t end = offset + static_cast<int64_t>(bytes.size());
        if (total <= kOneDriveSingleLimit) {
          BodyFactory body = bytesBody(bytes);
          http::Headers headers;
          headers.Set("Content-Type", "application/octet-stream");
          auto r = s->doJSON(ctx, "OneDrive upload", nullptr, "PUT",
                             itemURL(folder, filename, "/content"), &body, &headers);
          if (r) report(percentFn, 100);
          return r;
        }
        if (offset == 0) {
          BodyFactory body =
              jsonBody({{"item", {{"@microsoft.graph.conflictBehavior", "replace"}}}});
          http::Headers headers;
          headers.Set("Content-Type", "application/json");
          json::Value reply;
          if (auto r =
                  s->doJSON(ctx, "creating OneDrive upload session", &reply, "POST",
                            itemURL(folder, filename, "/createUploadSession"), &body, &headers);
              !r) {
            return r;
          }
          uploadURL = reply.value("uploadUrl", std::string());
        }
        HTTPRequest req{.method = "PUT", .url = uploadURL};
        req.headers.Set("Content-Range", fmt::format("bytes {}-{}/{}", offset, end - 1, total));
        BodyFactory body = bytesBody(bytes);
        auto resp = s->preauthorized(ctx, req, &body, ep.API);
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
  BodyFactory body = jsonBody({{"scope", "anonymous"}, {"type", "view"}});
  http::Headers headers;
  headers.Set("Content-Type", "application/json");
  json::Value reply;
  auto r = s->doJSON(ctx, "creating OneDrive link", &reply, "POST",
                     itemURL(folder, filename, "/createLink"), &body, &headers);
  if (!r) {
    if (asHTTP(r.error())) return std::string();
    return Fail(r.error());
  }
  return reply.value("link", json::Value::object()).value("webUrl", std::string());
}

Result<void> oneDrive::Remove(const Context& ctx, const std::string& folder,
                              const std::string& filename) {
  if (auto r = checkNames(folder, filename); !r) return r;
  auto r = s->doJSON(ctx, "deleting OneDrive file", nullptr, "DELETE", itemURL(folder, filename));
  if (!r && statusOf(r.error()) == 404) return {};
  return r;
}

Listing oneDrive::ListAll(const Context& ctx) {
  Listing out;
  json::Value root;
  if (auto r = s->doJSON(ctx, "listing OneDrive folders", &root, "GET",
                         itemURL("", "", "/children") + std::string(kSelect));
      !r) {
    out.error = r.error();
    return out;
  }
  auto keep = [&](Error err) {
    if (!out.error) out.error = std::move(err);
  };
  for (const auto& child : root.value("value", json::Value::array())) {
    if (!child.contains("folder")) continue;
    std::string folder = child.value("name", std::string());
    std::string next = itemURL(folder, "", "/children") + std::string(kSelect);
    std::set<std::string> seen;
    for (int pages = 0; !next.empty(); ++pages) {
      if (pages >= kMaxListPages) {
        keep(Errorf("listing OneDrive files: more than {} pages", kMaxListPages));
        break;
      }
      if (!seen.insert(next).second) {
        keep(Error("listing OneDrive files: the listing repeated a page"));
        break;
      }
      // A next-page address elsewhere than the API is refused by the session, token unsent.
      if (auto r = checkServerAddress(next, ep.API); !r) {
        keep(r.error());
        break;
      }
      json::Value page;
      if (auto r = s->doJSON(ctx, "listing OneDrive files", &page, "GET", next); !r) {
        // The other folders are still listed; the error says the result is partial.
        keep(r.error());
        break;
      }
      for (const auto& item : page.value("value", json::Value::array())) {
        if (item.contains("file")) out.files.push_back({folder, item.value("name", std::string())});
      }
      next = page.value("@odata.nextLink", std::string());
    }
  }
  return out;
}

Result<void> oneDrive::Download(const Context& ctx, const std::string& folder,
                                const std::string& filename, const Destination& dest) {
  if (auto r = checkNames(folder, filename); !r) return r;
  json::Value item;
  if (auto r = s->doJSON(ctx, "reading OneDrive file", &item, "GET",
                         itemURL(folder, filename) + "?$select=id,@microsoft.graph.downloadUrl");
      !r) {
    return r;
  }
  std::string url = item.value("@microsoft.graph.downloadUrl", std::string());
  if (url.empty()) return Fail(Errorf("OneDrive gave no download URL for {}", filename));
  auto resp = s->preauthorized(ctx, HTTPRequest{.method = "GET", .url = url}, nullptr, ep.API);
  if (!resp) return Fail(resp.error());
  return saveReply(*resp, "downloading from OneDrive", dest);
}

}  // namespace tovik::clouds
