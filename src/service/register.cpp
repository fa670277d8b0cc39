// Every channel: each handler group registers its own; the channels of the groups not built yet
// answer "ipc: not implemented yet".
#include "service/core_handlers.hpp"
#include "service/file_actions.hpp"
#include "service/job_handlers.hpp"
#include "service/menu_handlers.hpp"
#include "service/service.hpp"
#include "service/settings_handlers.hpp"
#include "service/shelf_handlers.hpp"

namespace tovik::service {

// Channels whose handler groups are not built yet; each is answered "ipc: not implemented yet".
const std::vector<std::string> notImplementedChannels = {"get-cloud-statuses",
                                                         "connect-cloud",
                                                         "disconnect-cloud",
                                                         "cancel-cloud-connect",
                                                         "sync-cloud",
                                                         "cancel-sync",
                                                         "upload-file-to-cloud",
                                                         "remove-file-from-cloud",
                                                         "open-cloud-actions",
                                                         "open-editor",
                                                         "editor-confirm-open",
                                                         "editor-set-dirty",
                                                         "editor-save-image",
                                                         "editor-save-pdf",
                                                         "editor-apply-page-ops",
                                                         "close-editor",
                                                         "minimize-editor",
                                                         "toggle-maximize-editor"};

void Service::Register(ipc::Router& router) {
  core_->Register(router);
  shelf_->Register(router);
  menus_->Register(router);
  fileActions_->Register(router);
  jobs_->Register(router);
  settings_->Register(router);
  for (const auto& name : notImplementedChannels) router.Handle(name, ipc::NotImplemented);
}

}  // namespace tovik::service
