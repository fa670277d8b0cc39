// The drop page's shelf: listing, storing what is dropped or pasted, drag-out with its delayed
// delete, the clipboard, opening files and folder paths.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "ipc/router.hpp"
#include "service/adapters.hpp"
#include "service/service.hpp"

namespace tovik::service {

// One file to import and its size at the time it was checked.
struct importSource {
  std::string path;
  int64_t size = 0;
};

class ShelfHandlers {
 public:
  explicit ShelfHandlers(Service& s) : s_(s), d_(s.deps()) {}
  // Stops as Stop does.
  ~ShelfHandlers();
  void Register(ipc::Router& router);
  // Ends the delayed drag-out delete: returns once it cannot run any more.
  void Stop();

 private:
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

  std::vector<importSource> statSources(const std::vector<std::string>& paths);
  std::vector<domain::StoredFile> importSources(const Context& ctx,
                                                const std::vector<importSource>& sources,
                                                const std::string& folder);
  std::vector<domain::StoredFile> addFromClipboard(const Context& ctx);
  bool copyToClipboard(const std::vector<std::string>& paths);
  Result<void> openFile(const domain::StoredFile& file);
  Result<void> dragOut(const std::string& window, const std::vector<std::string>& paths,
                       const std::string& image);
  void scheduleDragDelete(const std::string& window, std::vector<std::string> paths);
  void cancelDragDelete();

  Service& s_;
  const Deps& d_;
  // The delayed delete after a drag out, shared with its timer's function: a timer may let the
  // function go just before Stop, and it may then begin after these handlers are gone.
  struct dragDelete {
    std::mutex mu;
    uint64_t gen = 0;  // bumped by every new delete, cancel and Stop
    bool stopped = false;
    bool deleting = false;  // the timer's function runs
    std::condition_variable deleted;
  };
  const std::shared_ptr<dragDelete> drag_ = std::make_shared<dragDelete>();
  std::unique_ptr<ClockTimer> dragTimer_;  // under drag_->mu
};

}  // namespace tovik::service
