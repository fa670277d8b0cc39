// Every channel: each handler group registers its own; the channels of the groups not built yet
// answer "ipc: not implemented yet".
#include "service/core_handlers.hpp"
#include "service/editor_handlers.hpp"
#include "service/file_actions.hpp"
#include "service/job_handlers.hpp"
#include "service/menu_handlers.hpp"
#include "service/service.hpp"
#include "service/settings_handlers.hpp"
#include "service/shelf_handlers.hpp"

namespace tovik::service {

// Channels whose handler groups are not built yet; each is answered "ipc: not implemented yet".
const std::vector<std::string> notImplementedChannels = {
    "get-cloud-statuses", "connect-cloud", "disconnect-cloud",     "cancel-cloud-connect",
    "sync-cloud",         "cancel-sync",   "upload-file-to-cloud", "remove-file-from-cloud",
    "open-cloud-actions"};

void Service::Register(ipc::Router& router) {
  core_->Register(router);
  shelf_->Register(router);
  menus_->Register(router);
  fileActions_->Register(router);
  jobs_->Register(router);
  settings_->Register(router);
  editor_->Register(router);
  for (const auto& name : notImplementedChannels) router.Handle(name, ipc::NotImplemented);
}

}  // namespace tovik::service
