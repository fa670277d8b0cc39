// The service answers every request channel of the pages. It is made once at start-up from its
// Deps and reaches windows, the desktop, the clouds and the updater only through interfaces.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/context.hpp"
#include "base/log.hpp"
#include "domain/enums.hpp"
#include "domain/records.hpp"
#include "ipc/call.hpp"
#include "ipc/events.hpp"
#include "ipc/router.hpp"
#include "service/drops.hpp"
#include "service/interfaces.hpp"
#include "service/list_feed.hpp"
#include "storage/store.hpp"

namespace tovik::settings {
class Store;
struct Values;
}  // namespace tovik::settings
namespace tovik::thumbs {
class Cache;
}

namespace tovik::service {

// Everything the service works with. Pointers are not owned: each object lives until the
// process ends. Fields marked optional may be left empty.
struct Deps {
  settings::Store* Settings = nullptr;
  service::Windows* Windows = nullptr;
  service::Menus* Menus = nullptr;
  service::Toast* Toast = nullptr;
  domain::DistributionChannel Channel;  // optional: empty text
  storage::Store* Store = nullptr;
  thumbs::Cache* Thumbs = nullptr;
  ipc::Emitter* Events = nullptr;
  service::Shell* Shell = nullptr;
  service::Dialogs* Dialogs = nullptr;
  service::System* System = nullptr;
  service::Gestures* Gestures = nullptr;
  service::StorageWatcher* Watcher = nullptr;
  service::Clouds* Clouds = nullptr;          // optional
  service::CloudMenus* CloudMenus = nullptr;  // optional: taken from Menus when it offers them
  service::Drops* Drops = nullptr;            // optional: a new one with a 1 s wait
  tovik::Clock* Clock = nullptr;              // optional: the system clock
  service::EditorWindows* Editor = nullptr;
  service::Updater* Updater = nullptr;  // optional
  std::function<void()> Quit;           // optional
  // optional: told each time the drop page has taken the whole list of stored files.
  std::function<void()> DropListed;
  Logger Log;  // optional: discards everything
  // Tovik's folders that never hold the storage (besides the root's thumbnail cache).
  std::vector<storage::OwnFolder> OwnFolders;
  // The program's life, which a quit ends: the listings the service starts on its own (for the
  // storage's and the thumbnails' changes) run under it, so a slow disk never holds a quit up.
  Context Root = Context::Background();

  // Whether an update check can run: only "direct" builds that have an updater check.
  bool CanUpdate() const { return Channel.value == "direct" && Updater != nullptr; }
};

// What the file menu opened last was opened for: a folder (when not empty, it wins) or files.
struct actionTargets {
  std::vector<domain::StoredFile> files;
  std::string folder;
};

class CoreHandlers;
class ShelfHandlers;
class MenuHandlers;
class FileActions;
class JobHandlers;
class SettingsHandlers;
class EditorHandlers;
class CloudHandlers;

// Owns the handler groups, each with its own state and lock, and the helpers they share.
class Service {
 public:
  explicit Service(Deps deps);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Registers every channel.
  void Register(ipc::Router& router);

  // Pushes the gesture settings to the gestures once at start-up.
  void ApplyGestures();

  // Tell the drop page the list of stored files: what changed since it was last told.
  void StorageChanged();
  void ThumbnailsUpdated();

  // The window manager's hooks for closing the editor window, and the application's quit veto:
  // each answers at once; with unsaved edits it asks the user on a task of its own.
  bool EditorMayClose();
  void EditorClosed();
  bool ShouldQuit();
  // Ends the service's own tasks (a question still on screen) and timers before the application
  // goes: returns once none can run.
  void Stop();

  // Used by the handler groups.
  void pushFiles(const Context& ctx, const std::string& event);
  void refresh(const Context& ctx);
  void emit(const std::string& window, const std::string& event, std::vector<json::Value> args);
  // `args` is the JSON text of the argument list.
  void emitEncoded(const std::string& window, const std::string& event, std::string_view args);
  Result<std::vector<domain::StoredFile>> allFiles(const Context& ctx);
  // The drop page asked for the whole list and now holds it.
  void listAnswered();
  void attachThumbnails(std::vector<domain::StoredFile>& files);
  // The records' JSON text between `before` and `after`: what the listing answers and what the
  // storage events carry.
  std::string filesText(const std::vector<domain::StoredFile>& files, std::string_view before,
                        std::string_view after);
  bool openExternalSafe(const std::string& address);

  // The targets of the file menu opened last; a folder target is listed afresh.
  void stashTargets(std::vector<domain::StoredFile> files, std::string folder);
  Result<std::vector<domain::StoredFile>> stashedTargets(const Context& ctx);
  // A refusal or failure the user asked for and must hear of: the toast shows the error's text
  // under `name` and the action.
  void tellError(const std::string& name, const std::string& action, const Error& err);
  // Tells a page (the drop page unless named) about removed and renamed files; nothing when both
  // are empty.
  void sendPatch(std::vector<std::string> removed, std::vector<domain::StoredFileRename> renamed,
                 const std::string& window = "drop");

  const Deps& deps() const { return d_; }

 private:
  Deps d_;
  std::unique_ptr<Drops> own_drops_;

  std::mutex targetsMu_;
  actionTargets targets_;
  // The last listing's text per record, to size the next one's.
  std::atomic<size_t> bytesPerFile_ = 128;
  ListFeed feed_;

  std::unique_ptr<CoreHandlers> core_;
  std::unique_ptr<ShelfHandlers> shelf_;
  std::unique_ptr<MenuHandlers> menus_;
  std::unique_ptr<FileActions> fileActions_;
  std::unique_ptr<JobHandlers> jobs_;
  std::unique_ptr<SettingsHandlers> settings_;
  std::unique_ptr<EditorHandlers> editor_;
  std::unique_ptr<CloudHandlers> clouds_;
};

}  // namespace tovik::service
