/*
 * Assembles the cloud service from build-time values. builtProviders fills the table, and
 * newClouds opens the token store, makes one HTTP client, builds an adapter for each of the three
 * providers around a session from makeSession, and hands them to the manager. The sessions and the
 * manager share the same token store, and the sessions share the client. Trouble with the stored
 * tokens is logged but doesn't stop the assembly.
 */
#include "app/clouds.hpp"

#include <cstdlib>

#include "base/url.hpp"
#include "clouds/drive.hpp"
#include "clouds/dropbox.hpp"
#include "clouds/onedrive.hpp"
#include "clouds/open_cloud_tokens.hpp"
#include "clouds/store_files.hpp"
#include "platform/desktop.hpp"

namespace tovik::app {
namespace {

#if TOVIK_CLOUD_FAKES
// Decides two things: whether the environment can replace built values, and whether the HTTP
// client accepts plain HTTP to loopback addresses.
constexpr bool kFakeProviders = true;
#else
constexpr bool kFakeProviders = false;
#endif

// The built value, or with fake providers the environment's under the same name.
std::string built(const char* name, const char* value) {
  if (kFakeProviders) {
    // A variable that is set but empty still counts, and gives an empty value; only an unset one
    // falls through to the built value.
    if (const char* given = std::getenv(name)) return given;
  }
  return value;
}

// The # operator takes the setting's name unexpanded, while the second use expands to its value,
// so one argument gives both the variable to look up and the default. Passing the name through
// another macro first would expand it too early and break the lookup.
#define TOVIK_BUILT(name) built(#name, name)

// A base that yields no origin is left out without an error, so the result can be shorter than
// `bases`. Repeated origins are kept.
std::vector<std::string> origins(const std::vector<std::string>& bases) {
  std::vector<std::string> out;
  for (const auto& base : bases) {
    if (auto o = OriginOf(base)) out.push_back(*o);
  }
  return out;
}

// `tokens` and `http` are shared pointers, so moving them in here moves only this call's copies;
// the caller's stay usable for the next session. The API addresses are reduced to their origins.
std::shared_ptr<clouds::session> makeSession(const clouds::Provider& provider, std::string name,
                                             std::string token_url, std::string scope,
                                             clouds::Config cfg,
                                             std::shared_ptr<clouds::TokenStore> tokens,
                                             std::shared_ptr<http::Client> http,
                                             std::vector<std::string> api_bases) {
  auto s = std::make_shared<clouds::session>();
  s->provider = provider;
  s->name = std::move(name);
  s->tokenURL = std::move(token_url);
  s->scope = std::move(scope);
  s->cfg = std::move(cfg);
  s->tokens = std::move(tokens);
  s->http = std::move(http);
  s->apiOrigins = origins(api_bases);
  return s;
}

// The sign-in page in the default browser. The address carries the sign-in's state, so it
// stays out of the error.
Result<void> openInBrowser(const std::string& address) {
  if (auto r = platform::OpenPath(address); !r) {
    return Fail(Error("no program could open the sign-in page"));
  }
  return {};
}

}  // namespace

// Designated initialisers must follow the order in which ProviderTable declares its fields, so a
// new field has to go in the same place in both.
ProviderTable builtProviders() {
  return {
      .DriveClientID = TOVIK_BUILT(TOVIK_DRIVE_CLIENT_ID),
      .DriveClientSecret = TOVIK_BUILT(TOVIK_DRIVE_CLIENT_SECRET),
      .DriveAuth = TOVIK_BUILT(TOVIK_DRIVE_AUTH_URL),
      .DriveToken = TOVIK_BUILT(TOVIK_DRIVE_TOKEN_URL),
      .DriveRevoke = TOVIK_BUILT(TOVIK_DRIVE_REVOKE_URL),
      .DriveAPI = TOVIK_BUILT(TOVIK_DRIVE_API_URL),
      .DriveUpload = TOVIK_BUILT(TOVIK_DRIVE_UPLOAD_URL),
      .OneDriveClientID = TOVIK_BUILT(TOVIK_ONEDRIVE_CLIENT_ID),
      .OneDriveAuth = TOVIK_BUILT(TOVIK_ONEDRIVE_AUTH_URL),
      .OneDriveToken = TOVIK_BUILT(TOVIK_ONEDRIVE_TOKEN_URL),
      .OneDriveAPI = TOVIK_BUILT(TOVIK_ONEDRIVE_API_URL),
      .DropboxAppKey = TOVIK_BUILT(TOVIK_DROPBOX_APP_KEY),
      .DropboxAuth = TOVIK_BUILT(TOVIK_DROPBOX_AUTH_URL),
      .DropboxToken = TOVIK_BUILT(TOVIK_DROPBOX_TOKEN_URL),
      .DropboxAPI = TOVIK_BUILT(TOVIK_DROPBOX_API_URL),
      .DropboxContent = TOVIK_BUILT(TOVIK_DROPBOX_CONTENT_URL),
  };
}

std::unique_ptr<cloudsService> newClouds(const std::string& data_dir, storage::Store& store,
                                         const Logger& log, const ProviderTable& t) {
  clouds::OpenedTokens opened = clouds::openCloudTokens(data_dir, log);
  if (opened.err) {
    // Unreadable tokens are only a warning, as the user can reconnect; other failures are logged
    // as errors. Both paths go on with the store that came back.
    if (Is(*opened.err, clouds::ErrTokensUnreadable)) {
      log.Warn("cloud tokens can't be read; clouds need reconnecting", {Attr("err", *opened.err)});
    } else {
      log.Error("reading cloud tokens", {Attr("err", *opened.err)});
    }
  }
  std::shared_ptr<clouds::TokenStore> tokens = opened.store;
  auto http = std::make_shared<http::Client>(http::ClientOptions{
      .head_timeout = clouds::kReplyHeadLimit,
      .plain_http = kFakeProviders ? http::PlainHTTP::kLoopback : http::PlainHTTP::kRefused});

  std::map<std::string, std::shared_ptr<clouds::Adapter>> adapters;
  // The map key repeats the provider name given to the session, and the two must agree. Drive is
  // the one provider here with a client secret; the others pass an empty one. Drive and Dropbox
  // list two API addresses, because they have a separate one for uploads or content.
  adapters["drive"] = std::make_shared<clouds::drive>(
      makeSession("drive", "Google Drive", t.DriveToken, "", {t.DriveClientID, t.DriveClientSecret},
                  tokens, http, {t.DriveAPI, t.DriveUpload}),
      clouds::DriveEndpoints{t.DriveAuth, t.DriveToken, t.DriveRevoke, t.DriveAPI, t.DriveUpload});
  adapters["onedrive"] = std::make_shared<clouds::oneDrive>(
      makeSession("onedrive", "OneDrive", t.OneDriveToken, std::string(clouds::kOneDriveScope),
                  {t.OneDriveClientID, ""}, tokens, http, {t.OneDriveAPI}),
      clouds::OneDriveEndpoints{t.OneDriveAuth, t.OneDriveToken, t.OneDriveAPI});
  adapters["dropbox"] = std::make_shared<clouds::dropbox>(
      makeSession("dropbox", "Dropbox", t.DropboxToken, "", {t.DropboxAppKey, ""}, tokens, http,
                  {t.DropboxAPI, t.DropboxContent}),
      clouds::DropboxEndpoints{t.DropboxAuth, t.DropboxToken, t.DropboxAPI, t.DropboxContent});

  return std::make_unique<cloudsService>(std::make_unique<clouds::Manager>(clouds::ManagerOptions{
      .adapters = std::move(adapters),
      .tokens = tokens,
      .files = std::make_shared<clouds::StoreFiles>(store),
      .open = openInBrowser,
      .log = log,
  }));
}

}  // namespace tovik::app
