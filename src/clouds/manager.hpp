// The one object through which the rest of the program uses the clouds: it picks a provider's
// adapter, runs sign-ins and syncs under contexts of their own that can be cancelled per
// provider, reports the providers' states and maps stored files to remote folders.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "clouds/adapter.hpp"
#include "clouds/token_store.hpp"
#include "clouds/types.hpp"
#include "domain/records.hpp"

namespace tovik::clouds {

inline const Error ErrUnknownProvider = Sentinel("clouds: unknown provider");
inline const Error ErrStorageMoving = Sentinel("clouds: the storage folder is moving");

// What the manager needs of the file store.
class Files {
 public:
  virtual ~Files() = default;
  // The stored file opened for reading, reached without following links.
  virtual Result<LocalFile> Open(const domain::StoredFile& file) = 0;
  virtual Result<std::vector<domain::StoredFile>> List(const Context& ctx) = 0;
  // Where parts relative to the storage root land, or an error for parts that would leave
  // "storage".
  virtual Result<Destination> Place(const std::vector<std::string>& parts) = 0;
};

// The remote folder of a stored file: its folder, or "Tovik" for none or ".".
std::string folderOrDefault(const std::string& folder);

// The one report a finished sync gives: "error" with the text of a failed sync or of the uploads
// that failed, otherwise "success".
Progress syncReport(const Provider& provider, const Result<SyncResult>& synced);

struct ManagerOptions {
  std::map<std::string, std::shared_ptr<Adapter>> adapters;  // by provider
  std::shared_ptr<TokenStore> tokens;
  std::shared_ptr<Files> files;
  Opener open;
  Logger log;
  std::shared_ptr<Clock> clock = SystemClock();  // its wall time dates the connections
};

class Manager {
 public:
  explicit Manager(ManagerOptions options);

  // One status per provider, in the providers' order: "unavailable" without an adapter or a
  // registration in this build, otherwise "connected" when a token is stored.
  std::vector<Status> Statuses();
  int Connected();

  // Never fails as a call: a failure is a status "error" with its text (and an "error" report).
  Status Connect(const Context& ctx, const Provider& provider, const ProgressFn& progress);
  Result<void> Disconnect(const Context& ctx, const Provider& provider);
  void CancelConnect(const Provider& provider);
  void CancelSync(const Provider& provider);
  // Ends every running sign-in, then every running sync.
  void CancelAllConnects();

  // Uploads every stored file, then downloads every remote one. Fails only for an unknown
  // provider, a failed listing of the shelf or of the remote files, or while syncs are held.
  Result<SyncResult> Sync(const Context& ctx, const Provider& provider, const ProgressFn& progress);
  // Cancels every running sync and waits for each to end; until ResumeSyncs, a new sync fails
  // with ErrStorageMoving. Used while the storage folder moves. Gives up when `ctx` ends before
  // the syncs do, with an error and without holding.
  Result<void> HoldSyncs(const Context& ctx);
  void ResumeSyncs();

  Result<void> Upload(const Context& ctx, const Provider& provider, const domain::StoredFile& file,
                      const PercentFn& percent);
  Result<std::string> ShareLink(const Context& ctx, const Provider& provider,
                                const domain::StoredFile& file);
  Result<void> Remove(const Context& ctx, const Provider& provider, const domain::StoredFile& file);

 private:
  // The running sign-ins or syncs: each provider's current run and its context.
  struct Run {
    uint64_t id = 0;
    Context ctx = Context::Background();
  };
  using Registry = std::map<std::string, Run>;

  // A run on record until this goes out of scope, whichever way the run ends: its context is
  // then cancelled and the record dropped, unless a newer run of the provider replaced it.
  class Running {
   public:
    Running(Manager& m, Registry& runs, Provider provider, Run run)
        : m_(m), runs_(runs), provider_(std::move(provider)), run_(std::move(run)) {}
    ~Running() { m_.finish(runs_, provider_, run_); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    const Run& run() const { return run_; }

   private:
    Manager& m_;
    Registry& runs_;
    Provider provider_;
    Run run_;
  };

  Result<Adapter*> adapter(const Provider& provider) const;
  // A detached context for a new run of `provider`, recorded after cancelling the run before.
  // Called under mu_.
  Run start(Registry& runs, const Provider& provider, const Context& caller);
  // Cancels the run and forgets it, unless a newer run of the provider has replaced it.
  void finish(Registry& runs, const Provider& provider, const Run& run);
  bool current(const Registry& runs, const Provider& provider, uint64_t id);
  // The remote file's place inside "storage", or an error when it would be unsafe.
  Result<Destination> destination(const ListedFile& listed);
  Result<SyncResult> syncRun(const Context& ctx, Adapter& a, const Provider& provider,
                             const ProgressFn& progress, uint64_t id);

  ManagerOptions o_;
  std::mutex mu_;
  std::condition_variable ended_;
  Registry connects_;
  Registry syncs_;
  uint64_t serial_ = 0;
  int holds_ = 0;
};

}  // namespace tovik::clouds
