// The service core: the settings getters, holder colours, the active folder, the show-folders
// flag and the answers that never change.
#pragma once

#include <mutex>

#include "ipc/router.hpp"
#include "service/adapters.hpp"
#include "service/service.hpp"

namespace tovik::service {

class CoreHandlers {
 public:
  explicit CoreHandlers(Service& s) : s_(s), d_(s.deps()) {}
  void Register(ipc::Router& router);

 private:
  Answer getHolderColor(const Context& ctx, const ipc::Call& call);
  Answer setActiveFolder(const Context& ctx, const ipc::Call& call);
  Answer getShowFolders(const Context& ctx, const ipc::Call& call);
  Answer setShowFolders(const Context& ctx, const ipc::Call& call);

  Service& s_;
  const Deps& d_;
  std::mutex mu_;
  bool showFolders_ = false;
};

}  // namespace tovik::service
