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

#include "base/context.hpp"
#include "base/log.hpp"
#include "base/timer.hpp"
#include "domain/enums.hpp"
#include "domain/records.hpp"
#include "ipc/call.hpp"
#include "ipc/events.hpp"
#include "ipc/router.hpp"
#include "service/drops.hpp"
#include "service/editor_handlers.hpp"
#include "service/interfaces.hpp"

namespace tovik::settings {
class Store;
struct Values;
}  // namespace tovik::settings
namespace tovik::storage {
class Store;
}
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
  service::EditorWindows* Editor = nullptr;
  service::Updater* Updater = nullptr;  // optional
  std::function<void()> Quit;           // optional
  Logger Log;                           // optional: discards everything
};

// What the file menu opened last was opened for: a folder (when not empty, it wins) or files.
struct actionTargets {
  std::vector<domain::StoredFile> files;
  std::string folder;
};

// One element of "rename-files".
struct fileRename {
  domain::StoredFile file;
  std::string newName;
};

// One file to import and its size at the time it was checked.
struct importSource {
  std::string path;
  int64_t size = 0;
};

class Service {
 public:
  explicit Service(Deps deps);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Registers every channel in its fixed order.
  void Register(ipc::Router& router);

  // Pushes the gesture settings to the gestures once at start-up.
  void ApplyGestures();

  // Send the whole list of stored files to the drop page.
  void StorageChanged();
  void ThumbnailsUpdated();

  // The window manager's hooks for closing the editor window, and the application's quit veto:
  // each answers at once; with unsaved edits it asks the user on a task of its own.
  bool EditorMayClose() { return editor_->EditorMayClose(); }
  void EditorClosed() { editor_->EditorClosed(); }
  bool ShouldQuit() { return editor_->ShouldQuit(); }
  // Ends the service's own tasks (a question still on screen) before the application goes.
  void Stop() { editor_->Stop(); }

  // Used by the handler groups.
  void pushFiles(const Context& ctx, const std::string& event);
  void refresh(const Context& ctx);
  void emit(const std::string& window, const std::string& event, std::vector<json::Value> args);
  // `args` is the JSON text of the argument list.
  void emitEncoded(const std::string& window, const std::string& event, std::string_view args);
  Result<std::vector<domain::StoredFile>> allFiles(const Context& ctx);
  // The records' JSON text between `before` and `after`: what the listing answers and what the
  // storage events carry.
  std::string filesText(const std::vector<domain::StoredFile>& files, std::string_view before,
                        std::string_view after);
  bool openExternalSafe(const std::string& address);
  std::vector<importSource> statSources(const std::vector<std::string>& paths);
  std::vector<domain::StoredFile> importSources(const Context& ctx,
                                                const std::vector<importSource>& sources,
                                                const std::string& folder);

  // The targets of the file menu opened last; a folder target is listed afresh.
  void stashTargets(std::vector<domain::StoredFile> files, std::string folder);
  Result<std::vector<domain::StoredFile>> stashedTargets(const Context& ctx);
  // Tells the drop page about removed and renamed files; nothing when both are empty.
  void sendPatch(std::vector<std::string> removed, std::vector<domain::StoredFileRename> renamed);

  const Deps& deps() const { return d_; }

 private:
  using Answer = Result<json::Value>;

  // Core handlers.
  Answer getHolderColor(const Context& ctx, const ipc::Call& call);
  Answer setActiveFolder(const Context& ctx, const ipc::Call& call);
  Answer getShowFolders(const Context& ctx, const ipc::Call& call);
  Answer setShowFolders(const Context& ctx, const ipc::Call& call);

  // Shelf handlers.
  // Answers the encoded list: the drop page's largest answer is never built as a value.
  Result<ipc::Reply> getAllImages(const Context& ctx, const ipc::Call& call);
  Answer saveImageToStorage(const Context& ctx, const ipc::Call& call);
  Answer importFilesFromPaths(const Context& ctx, const ipc::Call& call);
  Answer resolveDroppedFiles(const Context& ctx, const ipc::Call& call);
  Answer saveLinkToStorage(const Context& ctx, const ipc::Call& call);
  Answer saveImageFromURL(const Context& ctx, const ipc::Call& call);
  Answer dragOutImage(const Context& ctx, const ipc::Call& call);
  Answer dragOutImages(const Context& ctx, const ipc::Call& call);
  Answer cancelDragDeletion(const Context& ctx, const ipc::Call& call);
  Answer hideDropWindowAnimated(const Context& ctx, const ipc::Call& call);
  Answer setRenameMode(const Context& ctx, const ipc::Call& call);
  Answer addFromClipboardHandler(const Context& ctx, const ipc::Call& call);
  Answer copyToClipboardHandler(const Context& ctx, const ipc::Call& call);
  Answer openFileHandler(const Context& ctx, const ipc::Call& call);
  Answer showInFolder(const Context& ctx, const ipc::Call& call);
  Answer getStorageFolderPath(const Context& ctx, const ipc::Call& call);
  Answer clearActiveFolder(const Context& ctx, const ipc::Call& call);
  Answer openFolders(const Context& ctx, const ipc::Call& call);

  // Menus, folders, quick actions and the toast.
  void registerMenus(ipc::Router& router);
  Answer openFileActions(const Context& ctx, const ipc::Call& call);
  Answer openMultiFileActions(const Context& ctx, const ipc::Call& call);
  Answer fileRenameSelected(const Context& ctx, const ipc::Call& call);
  Answer multiFileRenameSelected(const Context& ctx, const ipc::Call& call);
  Answer openPdfTools(const Context& ctx, const ipc::Call& call);
  Answer openOptions(const Context& ctx, const ipc::Call& call);
  Answer setWindowPosition(const Context& ctx, const ipc::Call& call);
  Answer openFolderRename(const Context& ctx, const ipc::Call& call);
  Answer renameFolder(const Context& ctx, const ipc::Call& call);
  Answer setHolderColor(const Context& ctx, const ipc::Call& call);
  Answer openQuickActions(const Context& ctx, const ipc::Call& call);
  Answer setQuickAction(domain::QuickAction settings::Values::*field, const ipc::Call& call);
  Answer showToast(const Context& ctx, const ipc::Call& call);
  Answer updateToastProgress(const Context& ctx, const ipc::Call& call);
  Answer toastError(const Context& ctx, const ipc::Call& call);
  Answer toastOpenFolder(const Context& ctx, const ipc::Call& call);
  int connectedClouds();

  // File actions.
  enum class transferScope { one, selected, all };
  void registerFileActions(ipc::Router& router);
  Answer transferHandler(transferScope scope, bool move, const Context& ctx, const ipc::Call& call);
  Answer deleteFile(const Context& ctx, const ipc::Call& call);
  Answer deleteSelectedFiles(const Context& ctx, const ipc::Call& call);
  Answer clearAll(const Context& ctx, const ipc::Call& call);
  Answer renameFile(const Context& ctx, const ipc::Call& call);
  Answer renameFiles(const Context& ctx, const ipc::Call& call);
  Answer showFileProperties(const Context& ctx, const ipc::Call& call);
  Answer showFilesProperties(const Context& ctx, const ipc::Call& call);
  Answer showMoreOptions(const Context& ctx, const ipc::Call& call);
  Result<std::string> pickTarget(bool move);
  void transfer(const Context& ctx, const std::vector<domain::StoredFile>& records,
                const std::string& target, bool move, const std::string& folder_label);
  Result<std::string> removeFile(const domain::StoredFile& file);
  std::optional<domain::StoredFileRename> rename(const Context& ctx, const std::string& new_name,
                                                 const domain::StoredFile& file);
  void showProperties(const Context& ctx, const std::vector<domain::StoredFile>& files);

  // A handler that runs a member function.
  ipc::Handler bind(Answer (Service::*fn)(const Context&, const ipc::Call&));

  // Artifact jobs.
  void registerJobs(ipc::Router& router);
  Answer zipFiles(const Context& ctx, const ipc::Call& call);
  Answer createPdfFromFiles(const Context& ctx, const ipc::Call& call);
  Answer mergePdfs(const Context& ctx, const ipc::Call& call);
  Answer compressEachPdf(const Context& ctx, const ipc::Call& call);
  Answer mergeAndCompressPdfs(const Context& ctx, const ipc::Call& call);

  // Settings handlers and the update check.
  void registerSettings(ipc::Router& router);
  template <typename E>
  ipc::Handler enumSetter(E settings::Values::*field, std::string name,
                          std::function<void(const E&)> apply);
  template <typename T>
  ipc::Handler fieldSetter(T settings::Values::*field, std::string channel,
                           std::function<void(const settings::Values&)> apply);
  Result<settings::Values> save(const std::string& name,
                                const std::function<void(settings::Values&)>& change);
  void broadcast(const std::string& event, std::vector<json::Value> args);
  void applyHotkey(const settings::Values& v);
  void applyGameDetector(const settings::Values& v);
  Answer getSystemAccentColor(const Context& ctx, const ipc::Call& call);
  Answer setLaunchOnStartup(const Context& ctx, const ipc::Call& call);
  Answer chooseStoragePath(const Context& ctx, const ipc::Call& call);
  Answer setStoragePath(const Context& ctx, const ipc::Call& call);
  Answer setBlocklist(const Context& ctx, const ipc::Call& call);
  Answer pickExe(const Context& ctx, const ipc::Call& call);
  Answer checkForUpdates(const Context& ctx, const ipc::Call& call);

  std::vector<domain::StoredFile> addFromClipboard(const Context& ctx);
  bool copyToClipboard(const std::vector<std::string>& paths);
  Result<void> openFile(const domain::StoredFile& file);
  Result<void> dragOut(const std::string& window, const std::vector<std::string>& paths,
                       const std::string& image);
  void scheduleDragDelete(const std::string& window, std::vector<std::string> paths);
  void cancelDragDelete();
  void attachThumbnails(std::vector<domain::StoredFile>& files);

  Deps d_;
  std::unique_ptr<Drops> own_drops_;
  std::unique_ptr<EditorHandlers> editor_;

  std::mutex mu_;
  bool showFolders_ = false;
  std::unique_ptr<Timer> dragDelete_;
  uint64_t dragGen_ = 0;
  actionTargets targets_;

  bool updating_ = false;  // an update check, download or install runs
  // The last listing's text per record, to size the next one's.
  std::atomic<size_t> bytesPerFile_ = 128;
};

// Channels whose handlers are answered by ipc::NotImplemented.
extern const std::vector<std::string> notImplementedChannels;

}  // namespace tovik::service
