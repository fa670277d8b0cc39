// The channel table: all 143 channels in their fixed order.
#include <utility>

#include "service/adapters.hpp"
#include "service/service.hpp"
#include "settings/store.hpp"

namespace tovik::service {

// Channels whose handler groups are not built yet; each is answered "ipc: not implemented yet".
const std::vector<std::string> notImplementedChannels = {
    "get-cloud-statuses", "connect-cloud", "disconnect-cloud",     "cancel-cloud-connect",
    "sync-cloud",         "cancel-sync",   "upload-file-to-cloud", "remove-file-from-cloud",
    "open-cloud-actions"};

void Service::Register(ipc::Router& router) {
  auto m = [this](auto fn) {
    return ipc::Handler(
        [this, fn](const Context& ctx, const ipc::Call& call) -> Result<ipc::Reply> {
          return (this->*fn)(ctx, call);
        });
  };
  settings::Store* settings = d_.Settings;
  auto G = [settings](auto field) {
    return ipc::Handler([settings, field](const Context&, const ipc::Call&) -> Result<json::Value> {
      return json::Write(settings->Get().*field);
    });
  };
  using V = settings::Values;
  Windows* windows = d_.Windows;
  Menus* menus = d_.Menus;
  CloudMenus* cloud_menus = d_.CloudMenus;
  // A null handler marks a channel whose group is not built yet (see notImplementedChannels).
  const ipc::Handler later;
  // Without a cloud-actions popup these do nothing.
  auto cloud = [cloud_menus](auto op) {
    return windowAction([cloud_menus, op] {
      if (cloud_menus != nullptr) (cloud_menus->*op)();
    });
  };

  std::pair<const char*, ipc::Handler> table[] = {
      {"get-theme", G(&V::Theme)},
      {"get-accent-color", G(&V::AccentColor)},
      {"get-active-folder", G(&V::Folder)},
      {"get-window-position", G(&V::WindowPosition)},
      {"get-launch-on-startup", G(&V::LaunchOnStartup)},
      {"get-storage-path", G(&V::StoragePath)},
      {"get-modifier-key", G(&V::ModifierKey)},
      {"get-modifier-key-enabled", G(&V::ModifierKeyEnabled)},
      {"get-shake-sensitivity", G(&V::ShakeSensitivity)},
      {"get-app-behavior", G(&V::AppBehavior)},
      {"get-game-detector-enabled", G(&V::GameDetectorEnabled)},
      {"get-game-detector-blocklist", G(&V::GameDetectorBlocklist)},
      {"get-quick-action-left", G(&V::QuickActionLeft)},
      {"get-quick-action-right", G(&V::QuickActionRight)},
      {"get-save-files-after-extraction", G(&V::SaveFilesAfterExtraction)},
      {"get-holder-color", m(&Service::getHolderColor)},
      {"set-active-folder", m(&Service::setActiveFolder)},
      {"get-show-folders", m(&Service::getShowFolders)},
      {"set-show-folders", m(&Service::setShowFolders)},
      {"get-font-size", constant("16px")},
      {"get-distribution-channel", constant(d_.Channel.value)},
      {"get-platform-capabilities",
       constant(
           {{"globalInput", true}, {"fileProperties", true}, {"customStorageLocation", true}})},
      {"get-accessibility-trusted", constant(true)},
      {"request-accessibility-access", constant(true)},
      {"open-accessibility-settings", constant(nullptr)},
      {"hide-drop-window", windowAction([windows] { windows->HideDrop(); })},
      {"get-all-images-from-storag", m(&Service::getAllImages)},
      {"save-image-to-storage", m(&Service::saveImageToStorage)},
      {"import-files-from-paths", m(&Service::importFilesFromPaths)},
      {"tovik:resolve-dropped-files", m(&Service::resolveDroppedFiles)},
      {"save-link-to-storage", m(&Service::saveLinkToStorage)},
      {"save-image-from-url", m(&Service::saveImageFromURL)},
      {"drag-out-image", m(&Service::dragOutImage)},
      {"drag-out-images", m(&Service::dragOutImages)},
      {"cancel-drag-deletion", m(&Service::cancelDragDeletion)},
      {"expand-drop-window", windowAction([windows] { windows->ExpandDrop(); })},
      {"collapse-drop-window", windowAction([windows] { windows->CollapseDrop(); })},
      {"request-expand-mode", windowAction([windows] { windows->RequestExpandMode(); })},
      {"hide-drop-window-animated", m(&Service::hideDropWindowAnimated)},
      {"set-rename-mode", m(&Service::setRenameMode)},
      {"add-from-clipboard", m(&Service::addFromClipboardHandler)},
      {"copy-to-clipboard", m(&Service::copyToClipboardHandler)},
      {"open-file", m(&Service::openFileHandler)},
      {"show-in-folder", m(&Service::showInFolder)},
      {"get-storage-folder-path", m(&Service::getStorageFolderPath)},
      {"clear-active-folder", m(&Service::clearActiveFolder)},
      {"open-folders", m(&Service::openFolders)},
      {"close-settings", windowAction([menus] { menus->CloseSettings(); })},
      {"get-cloud-statuses", later},
      {"connect-cloud", later},
      {"disconnect-cloud", later},
      {"cancel-cloud-connect", later},
      {"sync-cloud", later},
      {"cancel-sync", later},
      {"upload-file-to-cloud", later},
      {"remove-file-from-cloud", later},
      {"open-cloud-actions", later},
      {"close-cloud-actions", cloud(&CloudMenus::CloseCloudActions)},
      {"schedule-close-cloud-actions", cloud(&CloudMenus::ScheduleCloseCloudActions)},
      {"cancel-close-cloud-actions", cloud(&CloudMenus::CancelCloseCloudActions)},
      {"set-cloud-actions-locked", boolAction([cloud_menus](bool on) {
         if (cloud_menus != nullptr) cloud_menus->SetCloudActionsLocked(on);
       })},
      {"check-for-updates", m(&Service::checkForUpdates)},
  };
  for (auto& [name, handler] : table) {
    if (handler) router.Handle(name, std::move(handler));
  }
  editor_->Register(router);
  registerMenus(router);
  registerFileActions(router);
  registerJobs(router);
  registerSettings(router);
  for (const auto& name : notImplementedChannels) router.Handle(name, ipc::NotImplemented);
}

}  // namespace tovik::service
