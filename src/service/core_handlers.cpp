// Handlers of the service core: holder colours, the active folder and the show-folders flag.
#include "service/service.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"

namespace tovik::service {

Service::Answer Service::getHolderColor(const Context&, const ipc::Call& call) {
  std::string folder;
  if (auto r = call.Arg(0, folder); !r) return Fail(r.error());
  auto values = d_.Settings->Get();
  auto it = values.HolderColor.find(folder);
  return it == values.HolderColor.end() ? std::string() : it->second;
}

Service::Answer Service::setActiveFolder(const Context&, const ipc::Call& call) {
  std::string folder;
  if (auto r = call.Arg(0, folder); !r) return Fail(r.error());
  // A folder the shelf could never list.
  if (auto r = storage::ValidFolder(folder); !r) return Fail(r.error());
  if (auto r = d_.Settings->Update([&](settings::Values& v) { v.Folder = folder; }); !r) {
    return Fail(Errorf("saving active folder: {}", r.error()));
  }
  return nullptr;
}

Service::Answer Service::getShowFolders(const Context&, const ipc::Call&) {
  std::lock_guard lock(mu_);
  return showFolders_;
}

Service::Answer Service::setShowFolders(const Context&, const ipc::Call& call) {
  bool on = false;
  if (auto r = call.Arg(0, on); !r) return Fail(r.error());
  std::lock_guard lock(mu_);
  showFolders_ = on;
  return nullptr;
}

}  // namespace tovik::service
