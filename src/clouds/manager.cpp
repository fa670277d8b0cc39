/*
 * Routes cloud operations to the adapter registered for a provider, and keeps at most one current
 * sign-in and one current sync per provider. Connect and Sync record a run under `mu_`, then work
 * without the lock on the run's own context; leaving their scope drops the record and wakes a
 * HoldSyncs that waits for it. A sync uploads the stored files first and only then lists and
 * downloads the remote ones, carrying over which remote keys the second pass must leave alone. The
 * other operations run on the caller's context without a record.
 */
#include "clouds/manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "base/unicode.hpp"
#include "clouds/errors.hpp"

namespace tovik::clouds {
namespace {

constexpr std::string_view kDefaultFolder = "Tovik";

// Empty pieces are kept: "a//b" gives "a", "", "b", and an empty path gives one empty piece.
// destination() needs them to refuse such paths.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    // For the last piece `slash` is npos, so the length exceeds what is left and substr stops at
    // the end of the string.
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// The key that ties a stored file to the remote copy of the same folder and name.
std::string placeKey(const std::string& folder, const std::string& name) {
  // The default is filled in first, so folder "" and folder "Tovik" with name "a.txt" both give
  // "Tovik/a.txt".
  return folderOrDefault(folder) + "/" + name;
}

// Dropbox and OneDrive take paths that differ only in letter case for one; Drive keeps them apart.
bool namesIgnoreCase(const Provider& provider) {
  return provider.value == "dropbox" || provider.value == "onedrive";
}

}  // namespace

std::string folderOrDefault(const std::string& folder) {
  if (folder.empty() || folder == ".") return std::string(kDefaultFolder);
  return folder;
}

Progress syncReport(const Provider& provider, const Result<SyncResult>& synced) {
  if (!synced) return {.provider = provider, .stage = "error", .error = synced.error().Message()};
  // Only Failed decides. A failed download or a refused path sets LastError alone, and such a sync
  // still reports success.
  if (synced->Failed <= 0) return {.provider = provider, .stage = "success"};
  std::string text = fmt::format("{}/{} file(s) failed to sync", synced->Failed, synced->Total);
  if (!synced->LastError.empty()) text += ": " + synced->LastError;
  return {.provider = provider, .stage = "error", .error = text};
}

Manager::Manager(ManagerOptions options) : o_(std::move(options)) {}

// A null entry counts as unknown. The pointer is borrowed: the map in `o_` keeps the adapter
// alive.
Result<Adapter*> Manager::adapter(const Provider& provider) const {
  auto it = o_.adapters.find(provider.value);
  if (it == o_.adapters.end() || it->second == nullptr) {
    return Fail(Errorf("{}: {}", ErrUnknownProvider, Quote(provider.value)));
  }
  return it->second.get();
}

std::vector<Status> Manager::Statuses() {
  std::vector<Status> out;
  for (std::string_view p : ProviderTag::kMembers) {
    Provider provider{std::string(p)};
    auto it = o_.adapters.find(provider.value);
    if (it == o_.adapters.end() || it->second == nullptr || !it->second->Registered()) {
      // Tokens kept from another build don't make a provider this one can't reach usable.
      out.push_back({.provider = provider, .state = "unavailable"});
      continue;
    }
    // Without a token store a provider reads as disconnected, not as an error.
    bool connected = o_.tokens != nullptr && o_.tokens->Token(provider).second;
    out.push_back({.provider = provider, .state = connected ? "connected" : "disconnected"});
  }
  return out;
}

int Manager::Connected() {
  auto all = Statuses();
  return static_cast<int>(
      std::ranges::count_if(all, [](const Status& s) { return s.state == "connected"; }));
}

Manager::Run Manager::start(Registry& runs, const Provider& provider, const Context& caller) {
  // Sign-ins and syncs draw from one counter that starts at 1, so each run has its own id and the
  // default 0 matches none.
  Run run{.id = ++serial_, .ctx = caller.Detached().WithCancel()};
  // The older run is told to stop but not waited for; both may work for a while, and the id tells
  // them apart.
  if (auto it = runs.find(provider.value); it != runs.end()) it->second.ctx.Cancel();
  runs[provider.value] = run;
  return run;
}

void Manager::finish(Registry& runs, const Provider& provider, const Run& run) {
  run.ctx.Cancel();
  std::lock_guard lock(mu_);
  auto it = runs.find(provider.value);
  // By now the record may belong to a newer run. Erasing by provider alone would put that run out
  // of reach of its cancel and of HoldSyncs.
  if (it != runs.end() && it->second.id == run.id) runs.erase(it);
  ended_.notify_all();
}

// Takes `mu_` itself, so it must not be called with the lock held.
bool Manager::current(const Registry& runs, const Provider& provider, uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = runs.find(provider.value);
  return it != runs.end() && it->second.id == id;
}

Status Manager::Connect(const Context& ctx, const Provider& provider, const ProgressFn& progress) {
  auto a = adapter(provider);
  if (!a) return {.provider = provider, .state = "error", .error = a.error().Message()};
  // An optional lets the run be built inside the locked block yet live until the method returns.
  // Its destructor locks `mu_` through finish(), so it must not run inside that block.
  std::optional<Running> running;
  {
    std::lock_guard lock(mu_);
    running.emplace(*this, connects_, provider, start(connects_, provider, ctx));
  }
  const Run& run = running->run();
  // A sign-in that a newer one of the same provider replaced reports nothing more, so its end
  // is never taken for the newer one's.
  ProgressFn report = [this, provider, id = run.id, &progress](const Progress& p) {
    // The lock is free again when `progress` runs. `progress` is held by reference, so the adapter
    // may use this function only until Connect returns.
    if (progress && current(connects_, provider, id)) progress(p);
  };
  auto connected = (*a)->Connect(run.ctx, o_.open, report);
  if (!connected) {
    std::string text = connected.error().Message();
    report({.provider = provider, .stage = "error", .error = text});
    return {.provider = provider, .state = "error", .error = text};
  }
  report({.provider = provider, .stage = "success"});
  return {
      .provider = provider, .state = "connected", .connectedAt = UnixMillis(o_.clock->WallNow())};
}

Result<void> Manager::Disconnect(const Context& ctx, const Provider& provider) {
  auto a = adapter(provider);
  if (!a) return Fail(a.error());
  return (*a)->Disconnect(ctx);
}

// Only signals: the record stays until the run itself reaches finish(). Without a running sign-in
// nothing happens.
void Manager::CancelConnect(const Provider& provider) {
  std::lock_guard lock(mu_);
  if (auto it = connects_.find(provider.value); it != connects_.end()) it->second.ctx.Cancel();
}

void Manager::CancelSync(const Provider& provider) {
  std::lock_guard lock(mu_);
  if (auto it = syncs_.find(provider.value); it != syncs_.end()) it->second.ctx.Cancel();
}

// Both loops share one lock, so no run can start between them. It does not wait for the runs to
// end, nor does it stop later ones from starting.
void Manager::CancelAllConnects() {
  std::lock_guard lock(mu_);
  for (auto& [_, run] : connects_) run.ctx.Cancel();
  for (auto& [_, run] : syncs_) run.ctx.Cancel();
}

Result<void> Manager::HoldSyncs(const Context& ctx) {
  // Registered before the lock is taken: the callback runs at once when `ctx` has already ended.
  auto wake = ctx.OnDone([this] {
    // With the lock taken, the wake-up cannot fall between the waiter's check of its condition and
    // its going to sleep, where it would be lost.
    std::lock_guard lock(mu_);
    ended_.notify_all();
  });
  std::unique_lock lock(mu_);
  // Raised before the wait gives up `mu_`; otherwise a new sync could register meanwhile and keep
  // `syncs_` from emptying. Holds add up, so each successful one needs its own ResumeSyncs.
  ++holds_;
  for (auto& [_, run] : syncs_) run.ctx.Cancel();
  ended_.wait(lock, [&] { return syncs_.empty() || ctx.Done(); });
  // Asked before the context, so a hold whose syncs have all ended succeeds even if `ctx` ended
  // too.
  if (syncs_.empty()) return {};
  --holds_;
  return Fail(Errorf("clouds: waiting for the running syncs to end: {}", *ctx.Err()));
}

void Manager::ResumeSyncs() {
  std::lock_guard lock(mu_);
  // A call without a hold is ignored and cannot push the count below zero.
  if (holds_ > 0) --holds_;
}

Result<Destination> Manager::destination(const ListedFile& listed) {
  std::vector<std::string> parts{"storage"};
  for (auto& segment : segments(folderOrDefault(listed.Folder))) parts.push_back(segment);
  for (auto& segment : segments(listed.Filename)) parts.push_back(segment);
  // Starts at 1 to pass over the "storage" root put in above, which the check would refuse. Folder
  // "a/../.." with name "x" becomes storage, a, .., .., x and fails at the first "..".
  for (size_t i = 1; i < parts.size(); ++i) {
    // No hidden, empty or "."/".." segment, and no folder the shelf never lists.
    if (parts[i].empty() || parts[i].starts_with('.') || parts[i] == "storage") {
      return Fail(Errorf("unsafe path segment {}", Quote(parts[i])));
    }
  }
  return o_.files->Place(parts);
}

Result<SyncResult> Manager::Sync(const Context& ctx, const Provider& provider,
                                 const ProgressFn& progress) {
  auto a = adapter(provider);
  if (!a) return Fail(a.error());
  std::optional<Running> running;
  {
    std::lock_guard lock(mu_);
    // Checked under the lock that also registers the run: either this sync sees the hold, or
    // HoldSyncs finds the sync on record and waits for it.
    if (holds_ > 0) return Fail(ErrStorageMoving);
    running.emplace(*this, syncs_, provider, start(syncs_, provider, ctx));
  }
  return syncRun(running->run().ctx, **a, provider, progress, running->run().id);
}

Result<SyncResult> Manager::syncRun(const Context& ctx, Adapter& a, const Provider& provider,
                                    const ProgressFn& progress, uint64_t id) {
  auto stored = o_.files->List(ctx);
  if (!stored) return Fail(Errorf("listing storage: {}", stored.error()));
  SyncResult result{.Total = static_cast<int64_t>(stored->size())};

  // One key per remote file, whichever spelling of it the provider takes.
  const bool ignore_case = namesIgnoreCase(provider);
  auto remoteKey = [ignore_case](const std::string& folder, const std::string& name) {
    std::string key = placeKey(folder, name);
    return ignore_case ? ToLower(key) : key;
  };
  // Of stored files that would be one remote file, the first by name order is the one that syncs.
  std::map<std::string, const domain::StoredFile*> owners;
  for (const auto& file : *stored) {
    auto [it, fresh] = owners.emplace(remoteKey(file.Folder, file.Name), &file);
    // Compares the original spellings, so the choice does not hang on the listing's order:
    // "Tovik/Report.txt" comes before "Tovik/report.txt" because 'R' sorts before 'r'.
    if (!fresh &&
        placeKey(file.Folder, file.Name) < placeKey(it->second->Folder, it->second->Name)) {
      it->second = &file;
    }
  }
  // Remote files whose stored file did not go up: pass 2 leaves that file as it is, as the
  // remote copy is older than it or another file's.
  std::set<std::string> kept;

  // Pass 1: every stored file up, one at a time.
  int64_t handled = 0;
  for (const auto& file : *stored) {
    if (ctx.Done()) return result;
    const std::string key = remoteKey(file.Folder, file.Name);
    const domain::StoredFile* owner = owners[key];
    Result<void> sent;
    if (owner != &file) {
      sent = Fail(Errorf("Skipped {} (same path as {} apart from letter case)",
                         placeKey(file.Folder, file.Name), placeKey(owner->Folder, owner->Name)));
    } else {
      auto opened = o_.files->Open(file);
      sent = opened ? a.Upload(ctx, *opened, folderOrDefault(file.Folder), file.Name, nullptr)
                    : Fail(opened.error());
      // After a cancel the upload's outcome is dropped uncounted, so stopping a sync never shows
      // as a failed file.
      if (ctx.Done()) return result;
    }
    ++handled;
    if (!sent) {
      o_.log.Warn("cloud upload failed", {Attr("provider", provider.value), Attr("file", file.Name),
                                          Attr("err", sent.error())});
      result.LastError = sent.error().Message();
      ++result.Failed;
      // A skipped twin shares its key with the owner, so the one remote file is then downloaded
      // over neither of them.
      kept.insert(key);
    }
    if (progress && current(syncs_, provider, id)) {
      progress(
          {.provider = provider, .stage = "syncing", .current = handled, .total = result.Total});
    }
    // Gives up the remaining uploads and the whole second pass, but returns the counts so far as a
    // result, not as an error.
    if (!sent && Is(sent.error(), ErrReconnect)) return result;
  }

  Listing listing = a.ListAll(ctx);
  if (listing.error) {
    if (ctx.Done()) return result;
    return Fail(*listing.error);
  }
  for (const auto& skipped : listing.skipped) {
    o_.log.Warn("cloud listing skipped a folder",
                {Attr("provider", provider.value), Attr("err", skipped)});
    result.LastError = skipped.Message();
    ++result.Failed;
  }

  // Pass 2: every remote file down, one at a time.
  for (const auto& remote : listing.files) {
    if (ctx.Done()) return result;
    const std::string key = remoteKey(remote.Folder, remote.Filename);
    if (kept.contains(key)) continue;
    // A stored file the provider takes for this one keeps its own spelling.
    ListedFile local = remote;
    if (auto it = owners.find(key); it != owners.end()) {
      // With "Tovik/Report.txt" stored and "Tovik/REPORT.txt" remote, the download lands on
      // Report.txt instead of adding a second file.
      local = {it->second->Folder, it->second->Name};
    }
    auto dest = destination(local);
    if (!dest) {
      o_.log.Warn("skipped a remote file with an unsafe path",
                  {Attr("provider", provider.value), Attr("folder", remote.Folder),
                   Attr("file", remote.Filename)});
      // Failed stays as it is: the text is kept for the caller, but the file does not count
      // against the uploads.
      result.LastError = "Skipped " + remote.Filename + " (unsafe path)";
      continue;
    }
    auto got = a.Download(ctx, remote.Folder, remote.Filename, *dest);
    if (got) continue;
    if (ctx.Done()) return result;
    o_.log.Warn("cloud download failed", {Attr("provider", provider.value),
                                          Attr("file", remote.Filename), Attr("err", got.error())});
    result.LastError = got.error().Message();
    if (Is(got.error(), ErrReconnect)) return result;
  }
  return result;
}

Result<void> Manager::Upload(const Context& ctx, const Provider& provider,
                             const domain::StoredFile& file, const PercentFn& percent) {
  auto a = adapter(provider);
  if (!a) return Fail(a.error());
  auto opened = o_.files->Open(file);
  if (!opened) return Fail(opened.error());
  return (*a)->Upload(ctx, *opened, folderOrDefault(file.Folder), file.Name, percent);
}

Result<std::string> Manager::ShareLink(const Context& ctx, const Provider& provider,
                                       const domain::StoredFile& file) {
  auto a = adapter(provider);
  if (!a) return Fail(a.error());
  return (*a)->ShareLink(ctx, folderOrDefault(file.Folder), file.Name);
}

// Deletes the remote copy only. The stored file stays, so the next sync uploads it again.
Result<void> Manager::Remove(const Context& ctx, const Provider& provider,
                             const domain::StoredFile& file) {
  auto a = adapter(provider);
  if (!a) return Fail(a.error());
  return (*a)->Remove(ctx, folderOrDefault(file.Folder), file.Name);
}

}  // namespace tovik::clouds
