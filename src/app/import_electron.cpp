/*
 * Carries the settings and cloud tokens of the earlier version's "config.json" over into this
 * version's stores. importElectron reads the old files, has them converted, checks the storage
 * location, writes the tokens and, last, the settings. It then replaces the login entries, renames
 * the old file to a backup and clears the web engine's leftovers. The files in the folder are the
 * only record of progress: a failure before "settings.json" is written returns an error and leaves
 * "config.json" for the next start, while later failures are merely logged.
 */
#include "app/import_electron.hpp"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <string_view>

#include "app/desktop_adapters.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"
#include "clouds/open_cloud_tokens.hpp"
#include "migrate/run_entries.hpp"
#include "platform/autostart.hpp"
#include "settings/store.hpp"

namespace tovik::app {

namespace {

// Exact names directly in the data folder; a folder goes with all it holds. The size must match
// the number of names: a larger one would fill up with empty names, which removeLeftovers would
// join to the data folder as well.
constexpr std::array<std::string_view, 34> kLeftovers = {
    "Cache",
    "Code Cache",
    "Crashpad",
    "DawnCache",
    "DawnGraphiteCache",
    "DawnWebGPUCache",
    "DevToolsActivePort",
    "Dictionaries",
    "DIPS",
    "DIPS-wal",
    "GPUCache",
    "GPUPersistentCache",
    "GrShaderCache",
    "IndexedDB",
    "Local State",
    "Local Storage",
    "Network",
    "Network Persistent State",
    "Partitions",
    "Preferences",
    "Service Worker",
    "Session Storage",
    "ShaderCache",
    "Shared Dictionary",
    "SharedStorage",
    "TransportSecurity",
    "Trust Tokens",
    "Trust Tokens-journal",
    "WebStorage",
    "blob_storage",
    "databases",
    "declarative_performance_observer.db",
    "declarative_performance_observer.db-journal",
    "lockfile",
};

// Uses lstat, so a symbolic link counts even when its target is gone. Any failure of the call, not
// just a missing file, reads as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// "<path>.<kind>-<Unix milliseconds>.bak", never over an earlier backup.
Result<std::string> MoveAside(const std::string& path, std::string_view kind) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // For example "config.json" with kind "electron" at 1700000000000 becomes
  // "config.json.electron-1700000000000.bak". A name already taken makes the rename fail rather
  // than replace that file.
  const std::string backup = fmt::format("{}.{}-{}.bak", path, kind, now);
  if (auto moved = RenameNoReplace(path, backup); !moved) return Fail(moved.error());
  return backup;
}

// A missing file is normal and passes silently; another read error is logged. Both give nullopt,
// which also makes importElectron keep the leftovers.
std::optional<std::string> ReadLocalState(const std::string& data_dir, const Logger& log) {
  auto state = ReadFile(JoinPath(data_dir, "Local State"));
  if (state) return std::move(*state);
  if (!Is(state.error(), ErrNotExist)) {
    log.Warn("reading Electron Local State", {Attr("err", state.error())});
  }
  return std::nullopt;
}

// Stops at the first failure, perhaps with some tokens written. That is harmless to repeat:
// "settings.json" doesn't exist yet, so the next start writes them again.
Result<void> writeClouds(const std::string& data_dir, const migrate::ConvertResult& converted,
                         const Logger& log) {
  clouds::OpenedTokens opened = clouds::openCloudTokens(data_dir, log);
  // An unreadable token file doesn't stop the import: the store that came with the error is
  // written to all the same.
  if (opened.err) {
    log.Warn("existing cloud tokens unreadable; overwriting with imported ones",
             {Attr("err", *opened.err)});
  }
  for (const auto& [provider, set] : converted.Tokens) {
    if (auto r = opened.store->SetToken(provider, set); !r) {
      return Fail(Errorf("writing imported {} token: {}", provider, r.error()));
    }
  }
  for (const auto& [provider, extras] : converted.Extras) {
    if (auto r = opened.store->SetExtra(provider, extras); !r) {
      return Fail(Errorf("writing imported {} settings: {}", provider, r.error()));
    }
  }
  return {};
}

Result<void> writeSettings(const std::string& data_dir, const settings::Values& defaults,
                           const settings::Values& converted) {
  auto store = settings::Store::Open(JoinPath(data_dir, "settings.json"), defaults);
  if (!store) return Fail(Errorf("opening settings for import: {}", store.error()));
  // Replaces the whole set of values, not only those the old store held.
  if (auto r = (*store)->Update([&](settings::Values& v) { v = converted; }); !r) {
    return Fail(Errorf("writing imported settings: {}", r.error()));
  }
  return {};
}

}  // namespace

Result<void> importElectron(const std::string& data_dir, const domain::DistributionChannel& channel,
                            const Logger& log, const std::vector<std::string>& keys,
                            const std::vector<storage::OwnFolder>& own) {
  const std::string config_path = JoinPath(data_dir, "config.json");
  if (!Exists(config_path) || Exists(JoinPath(data_dir, "settings.json"))) return {};

  auto config = ReadFile(config_path);
  if (!config) return Fail(Errorf("reading Electron settings: {}", config.error()));
  const std::optional<std::string> local_state = ReadLocalState(data_dir, log);

  settings::Values defaults;
  defaults.StoragePath = data_dir;
  // Values the earlier version protected with Windows' user key can't be opened here, so no
  // unprotect is given: they are skipped and everything else is taken over.
  auto converted = migrate::Convert(*config, local_state, {.Defaults = defaults, .Keys = keys});
  if (!converted && Is(converted.error(), migrate::ErrStoreUndecryptable)) {
    // Moving the file away is what ends the import in this case, as no "settings.json" is written.
    // If the move fails, the error names both causes and the next start tries again.
    auto backup = MoveAside(config_path, "unreadable");
    if (!backup) {
      return Fail(Errorf("{} (and moving it aside failed: {})", converted.error(), backup.error()));
    }
    log.Warn("Electron settings can't be decrypted; starting with defaults",
             {Attr("backup", *backup)});
    return {};
  }
  if (!converted) return Fail(Errorf("converting Electron settings: {}", converted.error()));
  // The location the earlier version used passes the checks a chosen one does.
  if (std::string& root = converted->Settings.StoragePath; root != defaults.StoragePath) {
    // `root` refers into the converted settings, so assigning to it changes what is written below.
    // A path such as "C:\Users\me\Tovik" isn't absolute here: it is replaced by the data folder.
    auto checked = storage::CheckLocation(root, own);
    if (checked) {
      root = std::move(*checked);
    } else {
      // Listed as skipped, so it is logged with the others and also keeps the leftovers from being
      // removed.
      converted->Skipped.push_back(Errorf("setting {}: {}", Quote("storagePath"), checked.error()));
      root = defaults.StoragePath;
    }
  }
  for (const Error& skipped : converted->Skipped) {
    log.Warn("Electron import skipped a value", {Attr("err", skipped)});
  }

  // With nothing to store, the token file is neither opened nor written.
  if (!converted->Tokens.empty() || !converted->Extras.empty()) {
    if (auto r = writeClouds(data_dir, *converted, log); !r) return r;
  }
  // Written last of what is imported: from here on the import never runs again.
  if (auto r = writeSettings(data_dir, defaults, converted->Settings); !r) return r;

  if (channel == "direct") {
    // Only logged when it fails: "settings.json" exists by now, so returning an error wouldn't
    // bring the import back.
    if (auto r = replaceElectronRunEntry(converted->Settings.LaunchOnStartup); !r) {
      log.Warn("replacing the Electron launch-on-startup entry", {Attr("err", r.error())});
    }
  }
  auto backup = MoveAside(config_path, "electron");
  // A "config.json" that stays does no harm, because "settings.json" already keeps the import from
  // running.
  if (!backup) log.Warn("keeping Electron config.json in place", {Attr("err", backup.error())});
  log.Info("imported Electron settings",
           {Attr("clouds", converted->Tokens.size()), Attr("backup", backup.value_or(""))});

  if (!converted->Skipped.empty()) {
    log.Info("Electron leftovers kept because some values weren't imported");
  } else if (local_state) {
    // Without its "Local State" the folder is no profile of the earlier version: names such as
    // "Cache" may be the user's own.
    removeLeftovers(data_dir, log);
  }
  return {};
}

Result<void> replaceElectronRunEntry(bool on) {
  auto entries = platform::RunAtLoginEntries();
  if (!entries) return Fail(entries.error());
  auto exe = executablePath();
  if (!exe) return Fail(Errorf("finding executable: {}", exe.error()));
  for (const std::string& name : migrate::ElectronRunEntries(*entries, *exe, "Tovik")) {
    // Old entries go before the new one is written, and the first failure ends the function, so
    // "Tovik" may then be missing.
    if (auto r = platform::SetRunAtLogin(name, "", false); !r) return r;
  }
  if (on) return desktopSystem("direct", executablePath()).SetLaunchOnStartup(true);
  return {};
}

void removeLeftovers(const std::string& data_dir, const Logger& log) {
  std::string removed;
  for (std::string_view name : kLeftovers) {
    const std::string path = JoinPath(data_dir, name);
    if (!Exists(path)) continue;
    if (auto r = RemoveAll(path); !r) {
      log.Warn("removing Electron leftover", {Attr("path", path), Attr("err", r.error())});
      // One name that can't be removed doesn't hold up the rest, and it is left out of the list
      // logged at the end.
      continue;
    }
    if (!removed.empty()) removed += ", ";
    removed += name;
  }
  if (!removed.empty()) log.Info("removed Electron leftovers", {Attr("names", removed)});
}

}  // namespace tovik::app
