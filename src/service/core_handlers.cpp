// The service core: the settings getters, holder colours, the active folder, the show-folders
// flag and the answers that never change.
#include "service/core_handlers.hpp"

#include <utility>

#include "settings/store.hpp"
#include "storage/store.hpp"

namespace tovik::service {

// Getters read the store again at each call, while arguments such as d_.CanUpdate() are evaluated
// once, here, so a later change to them does not show in the answer. The handlers keep the
// settings pointer and this object, so both must outlive the router's use of them.
void CoreHandlers::Register(ipc::Router& router) {
  settings::Store* settings = d_.Settings;
  // The parameter is generic because the fields differ in type: each pointer to member yields its
  // own handler, which writes that field as JSON. The pointer is captured by value, as the local
  // is gone when a request comes.
  auto G = [settings](auto field) {
    return ipc::Handler([settings, field](const Context&, const ipc::Call&) -> Result<json::Value> {
      return json::Write(settings->Get().*field);
    });
  };
  using V = settings::Values;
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
      {"get-holder-color", bind(this, &CoreHandlers::getHolderColor)},
      {"set-active-folder", bind(this, &CoreHandlers::setActiveFolder)},
      {"get-show-folders", bind(this, &CoreHandlers::getShowFolders)},
      {"set-show-folders", bind(this, &CoreHandlers::setShowFolders)},
      {"get-font-size", constant("16px")},
      {"get-distribution-channel", constant(d_.Channel.value)},
      {"get-platform-capabilities", constant({{"globalInput", true},
                                              {"fileProperties", true},
                                              {"customStorageLocation", true},
                                              {"updates", d_.CanUpdate()}})},
      {"get-accessibility-trusted", constant(true)},
      {"request-accessibility-access", constant(true)},
      {"open-accessibility-settings", constant(nullptr)},
  };
  // The loop variable is a non-const reference so that the handlers can be moved out; the table is
  // spent afterwards.
  for (auto& [name, handler] : table) router.Handle(name, std::move(handler));
}

Answer CoreHandlers::getHolderColor(const Context&, const ipc::Call& call) {
  std::string folder;
  if (auto r = call.Arg(0, folder); !r) return Fail(r.error());
  // A local copy keeps the iterator valid until the answer is built, whatever other requests do to
  // the settings meanwhile.
  auto values = d_.Settings->Get();
  auto it = values.HolderColor.find(folder);
  // A folder without a colour is answered with an empty string, not an error.
  return it == values.HolderColor.end() ? std::string() : it->second;
}

Answer CoreHandlers::setActiveFolder(const Context&, const ipc::Call& call) {
  std::string folder;
  if (auto r = call.Arg(0, folder); !r) return Fail(r.error());
  // A folder the shelf could never list.
  if (auto r = storage::ValidFolder(folder); !r) return Fail(r.error());
  // Reached only with a folder that passed the check above; a failed update goes back to the
  // caller with its cause added.
  if (auto r = d_.Settings->Update([&](settings::Values& v) { v.Folder = folder; }); !r) {
    return Fail(Errorf("saving active folder: {}", r.error()));
  }
  return nullptr;
}

Answer CoreHandlers::getShowFolders(const Context&, const ipc::Call&) {
  std::lock_guard lock(mu_);
  return showFolders_;
}

// The flag lives in this object and is not written to the settings, so it starts as false with
// each new one. The argument is read before the lock is taken, so a bad one leaves the old value.
Answer CoreHandlers::setShowFolders(const Context&, const ipc::Call& call) {
  bool on = false;
  if (auto r = call.Arg(0, on); !r) return Fail(r.error());
  std::lock_guard lock(mu_);
  showFolders_ = on;
  return nullptr;
}

}  // namespace tovik::service
