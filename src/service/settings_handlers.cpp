// The settings page's handlers: each change is saved, then applied to the component it concerns
// (gestures, launch at login, the storage folder and its watcher, the pages' theme and accent
// colour); and the update check.
#include "service/settings_handlers.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/unicode.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"

namespace tovik::service {
namespace {

using settings::Values;

// The answer when there is no system object, when reading the colour fails, or when the desktop
// gives an empty one, so the page gets a colour in each case.
constexpr std::string_view kDefaultAccent = "#009dff";
// How long a storage move waits for the running syncs it cancelled to end.
constexpr auto kSyncsEnd = std::chrono::seconds(30);

}  // namespace

// Answers with the whole settings read back after the update, which lets callers apply fields that
// belong together. On failure the callers stop before applying anything. The name only serves the
// error text.
Result<Values> SettingsHandlers::save(const std::string& name,
                                      const std::function<void(Values&)>& change) {
  if (auto r = d_.Settings->Update(change); !r)
    return Fail(Errorf("saving {}: {}", name, r.error()));
  return d_.Settings->Get();
}

// A failed broadcast is only logged: by then the setting is saved, and the request still succeeds.
void SettingsHandlers::broadcast(const std::string& event, std::vector<json::Value> args) {
  if (d_.Events == nullptr) return;
  if (auto r = d_.Events->Broadcast(event, args); !r) {
    d_.Log.Warn("broadcasting", {Attr("channel", event), Attr("err", r.error())});
  }
}

// The key and its switch go out together, so a change to either one sends the other along from the
// saved settings.
void SettingsHandlers::applyHotkey(const Values& v) {
  if (d_.Gestures != nullptr) d_.Gestures->SetHotkey(v.ModifierKey, v.ModifierKeyEnabled);
}

void SettingsHandlers::applyGameDetector(const Values& v) {
  if (d_.Gestures != nullptr) {
    d_.Gestures->SetGameDetector(v.GameDetectorEnabled, v.GameDetectorBlocklist);
  }
}

// All three calls use one copy of the settings, so they describe the same moment even if a page
// changes something meanwhile.
void SettingsHandlers::ApplyGestures() {
  if (d_.Gestures == nullptr) return;
  Values v = d_.Settings->Get();
  d_.Gestures->SetHotkey(v.ModifierKey, v.ModifierKeyEnabled);
  d_.Gestures->SetShakeSensitivity(v.ShakeSensitivity);
  d_.Gestures->SetGameDetector(v.GameDetectorEnabled, v.GameDetectorBlocklist);
}

// A setter of one enumeration field: refused unless a member, saved, then applied.
template <typename E>
ipc::Handler SettingsHandlers::enumSetter(E Values::*field, std::string name,
                                          std::function<void(const E&)> apply) {
  // The handler is kept by the router after this call returns, so it copies the field, name and
  // action. It also holds this object's pointer, which must stay valid as long as the router can
  // dispatch.
  return [this, field, name, apply](const Context&, const ipc::Call& call) -> Answer {
    E value;
    if (auto r = call.Arg(0, value); !r) return Fail(r.error());
    // Decoding accepts the text, so membership is checked here; otherwise an unknown value would
    // reach the settings file. The error names the setting and quotes the value.
    if (!value.Valid()) {
      return Fail(Errorf("{}: unknown {} {}", ipc::ErrBadArgument, name, Quote(value.value)));
    }
    if (auto r = save(name, [&](Values& v) { v.*field = value; }); !r) return Fail(r.error());
    if (apply) apply(value);
    return nullptr;
  };
}

// A setter of one bool or text field, saved under the channel's name, then applied.
template <typename T>
ipc::Handler SettingsHandlers::fieldSetter(T Values::*field, std::string channel,
                                           std::function<void(const Values&)> apply) {
  // Whatever decodes to the field's type is saved. The action receives the complete saved settings
  // rather than the one value, because SetHotkey and SetGameDetector each take two fields.
  return [this, field, channel, apply](const Context&, const ipc::Call& call) -> Answer {
    T value{};
    if (auto r = call.Arg(0, value); !r) return Fail(r.error());
    auto saved = save(channel, [&](Values& v) { v.*field = value; });
    if (!saved) return Fail(saved.error());
    if (apply) apply(*saved);
    return nullptr;
  };
}

Answer SettingsHandlers::getSystemAccentColor(const Context&, const ipc::Call&) {
  if (d_.System == nullptr) return std::string(kDefaultAccent);
  auto colour = d_.System->AccentColor();
  if (!colour) {
    d_.Log.Debug("reading the system accent colour", {Attr("err", colour.error())});
    return std::string(kDefaultAccent);
  }
  return colour->empty() ? std::string(kDefaultAccent) : *colour;
}

Answer SettingsHandlers::setLaunchOnStartup(const Context&, const ipc::Call& call) {
  bool on = false;
  if (auto r = call.Arg(0, on); !r) return Fail(r.error());
  // Kept for the undo. If the setting was off, the page asks for on and saving fails, the desktop
  // is told off again. A refusal by the desktop comes before saving, so the settings then stay as
  // they were.
  bool before = d_.Settings->Get().LaunchOnStartup;
  if (d_.System != nullptr) {
    if (auto r = d_.System->SetLaunchOnStartup(on); !r) {
      return Fail(Errorf("changing launch on startup: {}", r.error()));
    }
  }
  auto saved = save("launch on startup", [&](Values& v) { v.LaunchOnStartup = on; });
  if (!saved) {
    // The desktop must not launch the program at login while the settings say otherwise.
    if (d_.System != nullptr) {
      // A failed undo is logged, and the caller still gets the saving error that led to it.
      if (auto r = d_.System->SetLaunchOnStartup(before); !r) {
        d_.Log.Error("undoing launch on startup", {Attr("err", r.error())});
      }
    }
    return Fail(saved.error());
  }
  return nullptr;
}

// Only picks a folder: nothing moves or is saved until the page sends the path to
// set-storage-path. An empty pick is answered with null, not an error.
Answer SettingsHandlers::chooseStoragePath(const Context&, const ipc::Call&) {
  auto path = d_.Dialogs->PickFolder("Choose Storage Location", d_.Settings->Get().StoragePath);
  if (!path) return Fail(Errorf("choosing storage location: {}", path.error()));
  if (path->empty()) return nullptr;
  // The settings file and the pages carry text: such a folder would come back as another one.
  if (!ValidUTF8(*path)) {
    return Fail(
        Errorf("choosing storage location: the folder name {} is not valid UTF-8", Quote(*path)));
  }
  return *path;
}

// Answers true when the storage is at the given path, and false when the move is refused or fails;
// only an undecodable or non-UTF-8 argument is an error. The steps are: check the place, claim the
// move, hold the syncs, stop the watcher, hold writes, relocate, release the claim and push the
// new list. The guards below undo the holds on each way out.
Answer SettingsHandlers::setStoragePath(const Context& ctx, const ipc::Call& call) {
  std::string path;
  if (auto r = call.Arg(0, path); !r) return Fail(r.error());
  if (!ValidUTF8(path)) {
    return Fail(
        Errorf("{}: storage location {} is not valid UTF-8", ipc::ErrBadArgument, Quote(path)));
  }
  // A blank or relative path is turned down without a toast.
  if (TrimSpace(path).empty() || !path.starts_with('/')) return false;
  // The move's journal goes here, beside the settings file, rather than in the old or the new
  // storage folder.
  const std::string data_dir = DirName(d_.Settings->Path());
  std::vector<storage::OwnFolder> own = d_.OwnFolders;
  // The thumbnail cache lies under the current root, which changes with each move, so it is added
  // per call and not kept in OwnFolders.
  own.push_back({JoinPath(d_.Store->Root(), ".thumbnails"), "thumbnail cache"});
  auto checked = storage::CheckLocation(path, own);
  if (!checked) {
    d_.Log.Warn("refused to move storage", {Attr("to", path), Attr("err", checked.error())});
    s_.tellError(BaseName(path), "Moving", checked.error());
    return false;
  }
  // From here on the comparison, the move and the saved setting all use the path as the check gave
  // it back.
  path = std::move(*checked);
  auto move = d_.Store->ClaimMove();
  if (!move) {
    d_.Log.Warn("refused to move storage: a move is already running", {Attr("to", path)});
    return false;
  }
  // Read after the claim: a second move cannot run now, so the old path cannot be replaced by one
  // between this read and the relocation.
  std::string old = d_.Settings->Get().StoragePath;
  // Nothing has to move, so this counts as success before syncs or the watcher are disturbed. The
  // claim ends with the return.
  if (storage::SameRoot(old, path)) return true;

  // A sync running now would go on downloading into the old folder.
  if (d_.Clouds != nullptr) {
    if (auto held = d_.Clouds->HoldSyncs(ctx.WithTimeout(kSyncsEnd)); !held) {
      d_.Log.Warn("refused to move storage", {Attr("to", path), Attr("err", held.error())});
      s_.tellError(BaseName(path), "Moving", held.error());
      return false;
    }
  }
  // Made only once the syncs are held, so a refused hold returns without resuming anything. Its
  // destructor covers the later returns, successful or not.
  struct resume {
    Clouds* clouds;
    ~resume() {
      if (clouds != nullptr) clouds->ResumeSyncs();
    }
  } resume_syncs{d_.Clouds};

  if (d_.Watcher != nullptr) d_.Watcher->Stop();
  // Destroyed before resume_syncs, being declared after it, so the watcher is running again when
  // downloads restart. FoldersDir is asked at that moment and not here, so the watcher starts on
  // the folder the store has after the move or the failure.
  struct restart {
    SettingsHandlers* s;
    ~restart() {
      if (s->d_.Watcher != nullptr) s->d_.Watcher->Start(s->d_.Store->FoldersDir());
    }
  } restart_watcher{this};

  move->HoldWrites();
  // The new location is saved once everything is there and before the old tree goes, so a kill
  // at any instant leaves the settings naming a folder that holds every file.
  bool unsaved = false;
  // Relocate calls this in the middle of its work and hands back a single error. The unsaved flag
  // records that saving was what failed, which picks the log message below.
  auto commit = [&]() -> Result<void> {
    auto saved = save("storage path", [&](Values& v) { v.StoragePath = path; });
    if (saved) return {};
    unsaved = true;
    return Fail(saved.error());
  };
  auto moved = storage::Relocate(
      ctx, old, path,
      {.Journal = JoinPath(data_dir, storage::kMoveJournal), .Commit = commit, .Log = d_.Log});
  // The three cases differ only in the log: an overlap is a refusal and gets a warning, the others
  // are errors. The user gets the toast and the page gets false in all of them.
  if (!moved) {
    if (unsaved) {
      d_.Log.Error("saving storage path after the move", {Attr("err", moved.error())});
    } else if (Is(moved.error(), storage::ErrLocationOverlaps)) {
      d_.Log.Warn("refused to move storage", {Attr("to", path), Attr("err", moved.error())});
    } else {
      d_.Log.Error("moving storage", {Attr("to", path), Attr("err", moved.error())});
    }
    s_.tellError(BaseName(path), "Moving", moved.error());
    return false;
  }
  // Ends the claim now instead of at the return, so it is not held while the new folder is listed.
  move.reset();
  s_.pushFiles(ctx, "refresh-stored-files");
  return true;
}

// The page sends the complete list, which replaces the saved one. The detector then gets it
// together with its on/off switch.
Answer SettingsHandlers::setBlocklist(const Context&, const ipc::Call& call) {
  std::vector<std::string> names;
  if (auto r = call.Arg(0, names); !r) return Fail(r.error());
  auto saved = save("blocklist", [&](Values& v) { v.GameDetectorBlocklist = names; });
  if (!saved) return Fail(saved.error());
  applyGameDetector(*saved);
  return nullptr;
}

// Only gives back a name; the blocklist changes when the page sends the new list through
// set-game-detector-blocklist.
Answer SettingsHandlers::pickExe(const Context&, const ipc::Call&) {
  // Programs here carry no extension, so every file is offered.
  auto path = d_.Dialogs->PickFile("Select application", "Applications", "*");
  if (!path) return Fail(Errorf("choosing application: {}", path.error()));
  if (path->empty()) return nullptr;
  std::string name = ToLower(BaseName(*path));
  // The name is already in lower case, so one comparison is enough: "Game.EXE" becomes "game.exe"
  // and then "game", while "Game" becomes "game".
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

// The answer is null in every case; the pages follow the check through update-status. They see
// "checking", then "up-to-date", "error" or "update-available". After the last come the progress
// events and "update-downloaded" or "error".
Answer SettingsHandlers::checkForUpdates(const Context& ctx, const ipc::Call&) {
  if (!d_.CanUpdate()) return nullptr;
  {
    // The lock guards only the flag and is not held through the download. A second request
    // meanwhile finds the flag set and returns at once, without a status of its own.
    std::lock_guard lock(mu_);
    if (updating_) return nullptr;
    updating_ = true;
  }
  // Clears the flag on each later return, so a failed check can be tried again. The block above
  // has already released the lock, so the destructor can take it without deadlock.
  struct done {
    SettingsHandlers* s;
    ~done() {
      std::lock_guard lock(s->mu_);
      s->updating_ = false;
    }
  } clear_updating{this};

  broadcast("update-status", {"checking"});
  auto found = d_.Updater->Check(ctx);
  if (!found) {
    d_.Log.Warn("checking for updates", {Attr("err", found.error())});
    broadcast("update-status", {"error"});
    return nullptr;
  }
  // The result has two layers: the outer one fails when the check does, the inner one is empty
  // when there is no newer release. Both are unwrapped below.
  if (!*found) {
    broadcast("update-status", {"up-to-date"});
    return nullptr;
  }
  const update::Release& release = **found;
  broadcast("update-status", {"update-available"});
  auto installer = d_.Updater->Download(ctx, release, [this](const update::Progress& p) {
    broadcast("update-progress", {json::Write(p)});
  });
  if (!installer) {
    d_.Log.Warn("downloading update",
                {Attr("version", release.Version), Attr("err", installer.error())});
    broadcast("update-status", {"error"});
    return nullptr;
  }
  if (auto r = d_.Updater->Install(*installer); !r) {
    d_.Log.Warn("installing update", {Attr("version", release.Version), Attr("err", r.error())});
    // An installer that was turned down is not left on disk. A file that is already gone counts as
    // removed.
    if (::unlink(installer->c_str()) != 0 && errno != ENOENT) {
      d_.Log.Warn("removing rejected installer",
                  {Attr("path", *installer), Attr("err", ErrnoError("remove", *installer, errno))});
    }
    broadcast("update-status", {"error"});
    return nullptr;
  }
  d_.Log.Info("installing update", {Attr("version", release.Version)});
  broadcast("update-status", {"update-downloaded"});
  // Comes after the last status, so that is sent before the program starts to quit. Without a Quit
  // function the program just keeps running.
  if (d_.Quit) d_.Quit();
  return nullptr;
}

void SettingsHandlers::Register(ipc::Router& router) {
  // Copied so that the two window handlers hold only the menus pointer.
  Menus* menus = d_.Menus;
  router.Handle("open-settings", [menus](const Context&, const ipc::Call&) -> Answer {
    menus->OpenSettings();
    menus->CloseOptions();
    return nullptr;
  });
  router.Handle("close-settings", windowAction([menus] { menus->CloseSettings(); }));
  router.Handle("check-for-updates", bind(this, &SettingsHandlers::checkForUpdates));
  router.Handle("set-theme",
                enumSetter<domain::Theme>(&Values::Theme, "theme", [this](const domain::Theme& t) {
                  broadcast("tovik:theme-changed", {t.value});
                }));
  router.Handle("set-accent-color",
                enumSetter<domain::AccentColor>(&Values::AccentColor, "accent colour",
                                                [this](const domain::AccentColor& c) {
                                                  broadcast("accent-color-changed", {c.value});
                                                }));
  router.Handle("get-system-accent-color", bind(this, &SettingsHandlers::getSystemAccentColor));
  router.Handle("set-launch-on-startup", bind(this, &SettingsHandlers::setLaunchOnStartup));
  router.Handle("choose-storage-path", bind(this, &SettingsHandlers::chooseStoragePath));
  router.Handle("set-storage-path", bind(this, &SettingsHandlers::setStoragePath));
  auto hotkey = [this](const Values& v) { applyHotkey(v); };
  router.Handle("set-modifier-key",
                fieldSetter<std::string>(&Values::ModifierKey, "set-modifier-key", hotkey));
  router.Handle("set-modifier-key-enabled",
                fieldSetter<bool>(&Values::ModifierKeyEnabled, "set-modifier-key-enabled", hotkey));
  router.Handle("set-shake-sensitivity",
                enumSetter<domain::ShakeSensitivity>(&Values::ShakeSensitivity, "shake sensitivity",
                                                     [this](const domain::ShakeSensitivity& level) {
                                                       if (d_.Gestures != nullptr)
                                                         d_.Gestures->SetShakeSensitivity(level);
                                                     }));
  // No action is given, so the choice is only saved; nothing is told about it here.
  router.Handle("set-app-behavior",
                enumSetter<domain::AppBehavior>(&Values::AppBehavior, "app behavior", nullptr));
  router.Handle("set-game-detector-enabled",
                fieldSetter<bool>(&Values::GameDetectorEnabled, "set-game-detector-enabled",
                                  [this](const Values& v) { applyGameDetector(v); }));
  router.Handle("set-game-detector-blocklist", bind(this, &SettingsHandlers::setBlocklist));
  router.Handle("pick-exe-for-blocklist", bind(this, &SettingsHandlers::pickExe));
  router.Handle("set-save-files-after-extraction",
                fieldSetter<bool>(&Values::SaveFilesAfterExtraction,
                                  "set-save-files-after-extraction", nullptr));
  // The page gets null whether or not the address was opened. A refused scheme or a failed opening
  // shows only in the log.
  router.Handle("open-url", [this](const Context&, const ipc::Call& call) -> Answer {
    std::string address;
    if (auto r = call.Arg(0, address); !r) return Fail(r.error());
    s_.openExternalSafe(address);
    return nullptr;
  });
}

}  // namespace tovik::service
