// What the user does to stored files from the file menus: copy or move them to a folder picked
// in a dialog, delete, rename, show their properties or select them in the file manager.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/router.hpp"
#include "service/adapters.hpp"
#include "service/service.hpp"

namespace tovik::service {

// One element of "rename-files".
struct fileRename {
  domain::StoredFile file;
  std::string newName;
};

class FileActions {
 public:
  explicit FileActions(Service& s) : s_(s), d_(s.deps()) {}
  void Register(ipc::Router& router);

 private:
  enum class transferScope { one, selected, all };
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

  Service& s_;
  const Deps& d_;
};

}  // namespace tovik::service
