// Every channel: each handler group registers its own.
#include "service/cloud_handlers.hpp"
#include "service/core_handlers.hpp"
#include "service/editor_handlers.hpp"
#include "service/file_actions.hpp"
#include "service/job_handlers.hpp"
#include "service/menu_handlers.hpp"
#include "service/service.hpp"
#include "service/settings_handlers.hpp"
#include "service/shelf_handlers.hpp"

namespace tovik::service {

// Passes one router to each handler group in turn, so a single call sets up the service's
// channels. The groups are reached through unchecked pointers and must therefore exist before this
// runs.
void Service::Register(ipc::Router& router) {
  core_->Register(router);
  shelf_->Register(router);
  menus_->Register(router);
  fileActions_->Register(router);
  jobs_->Register(router);
  settings_->Register(router);
  editor_->Register(router);
  clouds_->Register(router);
}

}  // namespace tovik::service
