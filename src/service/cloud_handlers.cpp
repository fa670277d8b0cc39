/*
 * Answers the cloud channels by checking the page's arguments, calling the cloud manager and
 * passing its progress on as page events. Register must run first to put the handlers in the
 * router; they keep a pointer to this object, which therefore has to outlive the router. Arguments
 * are checked before the manager is looked at, so a bad provider is refused even when there is no
 * manager. Without one, the handlers answer an empty or neutral value instead of an error.
 */
#include "service/cloud_handlers.hpp"

#include "clouds/manager.hpp"

namespace tovik::service {
namespace {

// Fails when the argument does not decode and also when it decodes to an unknown provider. The
// second failure wraps ErrBadArgument, so callers can test for it: "box" gives `ipc: bad argument:
// unknown cloud provider "box"`.
Result<clouds::Provider> providerArg(const ipc::Call& call, size_t index) {
  clouds::Provider provider;
  if (auto r = call.Arg(index, provider); !r) return Fail(r.error());
  if (!provider.Valid()) {
    return Fail(
        Errorf("{}: unknown cloud provider {}", ipc::ErrBadArgument, Quote(provider.value)));
  }
  return provider;
}

json::Value statusList(const std::vector<clouds::Status>& statuses) {
  // Starts as an array so that no statuses encode as [] and not as null.
  json::Value out = json::Value::array();
  for (const auto& s : statuses) out.push_back(json::Write(s));
  return out;
}

}  // namespace

void CloudHandlers::Register(ipc::Router& router) {
  std::pair<const char*, ipc::Handler> table[] = {
      {"get-cloud-statuses", bind(this, &CloudHandlers::getCloudStatuses)},
      {"connect-cloud", bind(this, &CloudHandlers::connectCloud)},
      {"disconnect-cloud", bind(this, &CloudHandlers::disconnectCloud)},
      {"cancel-cloud-connect", withProvider(&Clouds::CancelConnect)},
      {"sync-cloud", bind(this, &CloudHandlers::syncCloud)},
      {"cancel-sync", withProvider(&Clouds::CancelSync)},
      {"upload-file-to-cloud", bind(this, &CloudHandlers::uploadFileToCloud)},
      {"remove-file-from-cloud", bind(this, &CloudHandlers::removeFileFromCloud)},
      {"open-cloud-actions", bind(this, &CloudHandlers::openCloudActions)},
  };
  for (auto& [name, handler] : table) router.Handle(name, std::move(handler));
}

void CloudHandlers::settingsProgress(const clouds::Progress& p) {
  s_.emit("settings", "cloud-auth-progress", {json::Write(p)});
}

void CloudHandlers::cloudsChanged() {
  // Both are optional, and disconnectCloud calls this without checking either.
  if (d_.CloudMenus == nullptr || d_.Clouds == nullptr) return;
  d_.CloudMenus->CloudsChanged(d_.Clouds->Connected(), statusList(d_.Clouds->Statuses()));
}

// `op` returns nothing, so the page gets null whether or not there was something to cancel.
ipc::Handler CloudHandlers::withProvider(void (Clouds::*op)(const clouds::Provider&)) {
  return [this, op](const Context&, const ipc::Call& call) -> Result<ipc::Reply> {
    auto provider = providerArg(call, 0);
    if (!provider) return Fail(provider.error());
    if (d_.Clouds != nullptr) (d_.Clouds->*op)(*provider);
    return ipc::Reply(nullptr);
  };
}

Answer CloudHandlers::getCloudStatuses(const Context&, const ipc::Call&) {
  if (d_.Clouds == nullptr) return json::Value::array();
  return statusList(d_.Clouds->Statuses());
}

Answer CloudHandlers::connectCloud(const Context& ctx, const ipc::Call& call) {
  auto provider = providerArg(call, 0);
  if (!provider) return Fail(provider.error());
  if (d_.Clouds == nullptr) {
    return json::Write(clouds::Status{.provider = *provider, .state = "disconnected"});
  }
  clouds::Status status = d_.Clouds->Connect(
      ctx, *provider, [this](const clouds::Progress& p) { settingsProgress(p); });
  // A failed sign-in comes back as a status with another state, not as an error, and then the
  // menus have nothing new to show.
  if (status.state == "connected") cloudsChanged();
  return json::Write(status);
}

Answer CloudHandlers::disconnectCloud(const Context& ctx, const ipc::Call& call) {
  auto provider = providerArg(call, 0);
  if (!provider) return Fail(provider.error());
  if (d_.Clouds != nullptr) {
    if (auto r = d_.Clouds->Disconnect(ctx, *provider); !r) {
      // Returning here skips cloudsChanged, so the menus are not told of a disconnect that failed.
      return Fail(Errorf("disconnecting {}: {}", provider->value, r.error()));
    }
  }
  cloudsChanged();
  return json::Write(clouds::Status{.provider = *provider, .state = "disconnected"});
}

Answer CloudHandlers::syncCloud(const Context& ctx, const ipc::Call& call) {
  auto provider = providerArg(call, 0);
  if (!provider) return Fail(provider.error());
  if (d_.Clouds == nullptr) return nullptr;
  auto synced =
      d_.Clouds->Sync(ctx, *provider, [this](const clouds::Progress& p) { settingsProgress(p); });
  // `synced` may hold a failure: syncReport turns either outcome into the closing progress event,
  // and the channel itself answers null.
  settingsProgress(clouds::syncReport(*provider, synced));
  // The shelf is refreshed after the closing event, and after a failed sync as well.
  s_.refresh(ctx);
  return nullptr;
}

Answer CloudHandlers::uploadFileToCloud(const Context& ctx, const ipc::Call& call) {
  auto provider = providerArg(call, 0);
  domain::StoredFile file;
  // Stays true when the page leaves the argument out or sends null.
  bool copy_link = true;
  // All three arguments are decoded before any failure is returned, so one answer names every bad
  // one. The return below is also what makes `*provider` valid afterwards.
  std::vector<Error> failures;
  if (!provider) failures.push_back(provider.error());
  if (auto r = call.Arg(1, file); !r) failures.push_back(r.error());
  if (auto r = call.Arg(2, copy_link); !r) failures.push_back(r.error());
  if (auto err = Join(std::move(failures))) return Fail(*err);
  if (d_.Clouds == nullptr) return nullptr;
  auto sent = d_.Clouds->Upload(ctx, *provider, file, [this](int percent) {
    // Goes to the cloud-actions page whichever window made the call.
    s_.emit("cloud_actions", "cloud-upload-progress", {percent});
  });
  if (!sent) return Fail(Errorf("uploading to {}: {}", provider->value, sent.error()));
  auto link = d_.Clouds->ShareLink(ctx, *provider, file);
  // By now the file is uploaded; this error concerns only the link.
  if (!link) return Fail(Errorf("sharing on {}: {}", provider->value, link.error()));
  // An empty link means the share was refused: the upload still counts, the page gets null and the
  // clipboard is left alone.
  if (link->empty()) return nullptr;
  if (copy_link && d_.Shell != nullptr) {
    if (auto r = d_.Shell->WriteClipboardText(*link); !r) {
      // Only logged, because the upload and the link succeeded and the page can still use the
      // link.
      d_.Log.Warn("copying share link", {Attr("err", r.error())});
    }
  }
  return *link;
}

Answer CloudHandlers::removeFileFromCloud(const Context& ctx, const ipc::Call& call) {
  auto provider = providerArg(call, 0);
  domain::StoredFile file;
  std::vector<Error> failures;
  if (!provider) failures.push_back(provider.error());
  if (auto r = call.Arg(1, file); !r) failures.push_back(r.error());
  if (auto err = Join(std::move(failures))) return Fail(*err);
  if (d_.Clouds == nullptr) return nullptr;
  // A failed removal is passed to the page with the provider's name in front.
  if (auto r = d_.Clouds->Remove(ctx, *provider, file); !r) {
    return Fail(Errorf("removing from {}: {}", provider->value, r.error()));
  }
  return nullptr;
}

Answer CloudHandlers::openCloudActions(const Context& ctx, const ipc::Call& call) {
  auto provider = providerArg(call, 0);
  domain::Offset at;
  std::vector<Error> failures;
  if (!provider) failures.push_back(provider.error());
  if (auto r = call.Arg(1, at); !r) failures.push_back(r.error());
  if (auto err = Join(std::move(failures))) return Fail(*err);
  if (d_.CloudMenus == nullptr) return nullptr;
  d_.CloudMenus->OpenCloudActions(
      call.Window, *provider, at, [this, ctx]() -> std::optional<json::Value> {
        auto targets = s_.stashedTargets(ctx);
        if (!targets) {
          d_.Log.Warn("listing Cloud actions targets", {Attr("err", targets.error())});
          return std::nullopt;
        }
        if (targets->empty()) return std::nullopt;
        return json::Write(*targets);
      });
  return nullptr;
}

}  // namespace tovik::service
