// The drop page's shelf: listing, storing what is dropped or pasted, drag-out, the clipboard,
// opening files and folder paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  void Register(ipc::Router& router);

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

  Service& s_;
  const Deps& d_;
};

}  // namespace tovik::service
