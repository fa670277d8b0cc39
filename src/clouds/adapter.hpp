// What the cloud manager asks of each provider: sign-in, sign-out, and files by shelf folder and
// name below the remote folder "Tovik Cloud".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "clouds/signin.hpp"
#include "storage/store.hpp"

namespace tovik::clouds {

inline constexpr std::string_view kRemoteRoot = "Tovik Cloud";

struct ListedFile {
  std::string Folder;  // below "Tovik Cloud"; empty for a file lying directly in it
  std::string Filename;

  bool operator==(const ListedFile&) const = default;
};

// What a listing gathered, the parts it could not list and went on past, and the failure that
// ended it early, if any.
struct Listing {
  std::vector<ListedFile> files;
  std::vector<Error> skipped;
  std::optional<Error> error;
};

// Listings stop after this many pages, or at a page address or cursor seen before.
inline constexpr int kMaxListPages = 1000;

using PercentFn = std::function<void(int)>;

// A file to upload, already open for reading (a stored file through the store's link-safe door),
// with its size and its path for messages.
using LocalFile = storage::Store::Opened;

// Where a download lands: `rel` beneath the folder `root`. The root itself may be a link; below
// it every folder is entered, and made, without following links.
struct Destination {
  std::string root;
  std::string rel;
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  // False when this build carries no registration with the provider, so no sign-in can work.
  virtual bool Registered() const { return true; }
  virtual Result<void> Connect(const Context& ctx, const Opener& open,
                               const ProgressFn& progress) = 0;
  virtual Result<void> Disconnect(const Context& ctx) = 0;
  virtual Result<void> Download(const Context& ctx, const std::string& folder,
                                const std::string& filename, const Destination& dest) = 0;
  virtual Listing ListAll(const Context& ctx) = 0;
  virtual Result<void> Remove(const Context& ctx, const std::string& folder,
                              const std::string& filename) = 0;
  // An empty link when the provider will not give one.
  virtual Result<std::string> ShareLink(const Context& ctx, const std::string& folder,
                                        const std::string& filename) = 0;
  virtual Result<void> Upload(const Context& ctx, const LocalFile& local, const std::string& folder,
                              const std::string& filename, const PercentFn& percent) = 0;
};

}  // namespace tovik::clouds
