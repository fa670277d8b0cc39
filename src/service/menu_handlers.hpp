// The popups' requests: the file menus with their rows and remembered targets, the PDF-tools,
// options and cloud-actions menus, the drop window's anchor, folder renames and colours, the
// quick-action slots and the toast the drop page drives itself.
#pragma once

#include "ipc/router.hpp"
#include "service/adapters.hpp"
#include "service/service.hpp"

namespace tovik::service {

class MenuHandlers {
 public:
  explicit MenuHandlers(Service& s) : s_(s), d_(s.deps()) {}
  void Register(ipc::Router& router);

 private:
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

  Service& s_;
  const Deps& d_;
};

}  // namespace tovik::service
