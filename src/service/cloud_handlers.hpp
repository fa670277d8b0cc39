// The clouds' channels: connecting, disconnecting, syncing and cancelling from the settings page,
// uploads, share links and removals from the cloud-actions page, and opening that popup.
#pragma once

#include "ipc/router.hpp"
#include "service/adapters.hpp"
#include "service/service.hpp"

namespace tovik::service {

class CloudHandlers {
 public:
  explicit CloudHandlers(Service& s) : s_(s), d_(s.deps()) {}
  void Register(ipc::Router& router);

 private:
  Answer getCloudStatuses(const Context& ctx, const ipc::Call& call);
  Answer connectCloud(const Context& ctx, const ipc::Call& call);
  Answer disconnectCloud(const Context& ctx, const ipc::Call& call);
  Answer syncCloud(const Context& ctx, const ipc::Call& call);
  Answer uploadFileToCloud(const Context& ctx, const ipc::Call& call);
  Answer removeFileFromCloud(const Context& ctx, const ipc::Call& call);
  Answer openCloudActions(const Context& ctx, const ipc::Call& call);
  // A handler that passes the provider to `op`.
  ipc::Handler withProvider(void (Clouds::*op)(const clouds::Provider&));
  void settingsProgress(const clouds::Progress& p);
  void cloudsChanged();

  Service& s_;
  const Deps& d_;
};

}  // namespace tovik::service
