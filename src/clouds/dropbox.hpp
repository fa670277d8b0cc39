// Dropbox over its API v2: JSON "RPC" calls, and "content" calls that carry file bytes in the body
// and their argument in the "Dropbox-API-Arg" header. Files are addressed by path below
// "/Tovik Cloud"; the service makes the missing folders of a path uploaded to.
#pragma once

#include <memory>
#include <string>

#include "clouds/adapter.hpp"
#include "clouds/session.hpp"

namespace tovik::clouds {

struct DropboxEndpoints {
  std::string Auth;     // ".../oauth2/authorize"
  std::string Token;    // ".../oauth2/token"
  std::string API;      // RPC calls, ".../2"
  std::string Content;  // content calls, ".../2"
};

// The whole-file upload limit, and the chunk of an upload session.
inline constexpr int64_t kDropboxSingleLimit = 8 << 20;

// "/Tovik Cloud/folder/file", leaving out empty parts.
std::string dropboxPath(const std::string& folder, const std::string& filename);
// Compact JSON, keys ascending, every character outside ASCII as a lower-case "\uXXXX" escape.
std::string apiArg(const json::Value& value);

class dropbox final : public Adapter {
 public:
  dropbox(std::shared_ptr<session> s, DropboxEndpoints ep);

  Result<void> Connect(const Context& ctx, const Opener& open, const ProgressFn& progress) override;
  Result<void> Disconnect(const Context& ctx) override;
  Result<void> Download(const Context& ctx, const std::string& folder, const std::string& filename,
                        const Destination& dest) override;
  Listing ListAll(const Context& ctx) override;
  Result<void> Remove(const Context& ctx, const std::string& folder,
                      const std::string& filename) override;
  Result<std::string> ShareLink(const Context& ctx, const std::string& folder,
                                const std::string& filename) override;
  Result<void> Upload(const Context& ctx, const LocalFile& local, const std::string& folder,
                      const std::string& filename, const PercentFn& percent) override;

  // The sign-in page's address for a redirect address, a state and a PKCE challenge.
  std::string authorizationURL(const std::string& redirect, const std::string& state,
                               const std::string& challenge) const;

 private:
  Result<void> rpc(const Context& ctx, const std::string& op, const std::string& path,
                   const json::Value& arg, json::Value* result);
  Result<void> content(const Context& ctx, const std::string& op, const std::string& path,
                       const json::Value& arg, std::string_view bytes, json::Value* result);

  std::shared_ptr<session> s;
  DropboxEndpoints ep;
};

}  // namespace tovik::clouds
