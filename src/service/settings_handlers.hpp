// The settings page's handlers and the update check.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/router.hpp"
#include "service/adapters.hpp"
#include "service/service.hpp"

namespace tovik::service {

// Keeps references only, so the Service and the Deps it hands out must outlive this object and the
// handlers made from it.
class SettingsHandlers {
 public:
  explicit SettingsHandlers(Service& s) : s_(s), d_(s.deps()) {}
  void Register(ipc::Router& router);

  // Pushes the gesture settings to the gestures.
  void ApplyGestures();

 private:
  // The member pointer picks the setting, so one template serves several channels. The apply
  // function gets the new value alone, once it is saved.
  template <typename E>
  ipc::Handler enumSetter(E settings::Values::*field, std::string name,
                          std::function<void(const E&)> apply);
  // Here apply gets the whole set of values, because one gesture call can need two settings:
  // changing the enabled flag sends the hotkey again together with its key.
  template <typename T>
  ipc::Handler fieldSetter(T settings::Values::*field, std::string channel,
                           std::function<void(const settings::Values&)> apply);
  // Returns the saved values, or an error that begins with "saving", the name and a colon.
  Result<settings::Values> save(const std::string& name,
                                const std::function<void(settings::Values&)>& change);
  void broadcast(const std::string& event, std::vector<json::Value> args);
  void applyHotkey(const settings::Values& v);
  void applyGameDetector(const settings::Values& v);
  Answer getSystemAccentColor(const Context& ctx, const ipc::Call& call);
  Answer setLaunchOnStartup(const Context& ctx, const ipc::Call& call);
  Answer chooseStoragePath(const Context& ctx, const ipc::Call& call);
  Answer setStoragePath(const Context& ctx, const ipc::Call& call);
  Answer setBlocklist(const Context& ctx, const ipc::Call& call);
  Answer pickExe(const Context& ctx, const ipc::Call& call);
  Answer checkForUpdates(const Context& ctx, const ipc::Call& call);

  Service& s_;
  const Deps& d_;
  std::mutex mu_;
  bool updating_ = false;  // an update check, download or install runs
};

}  // namespace tovik::service
