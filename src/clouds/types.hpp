// The cloud vocabulary shared by the cloud manager, the service and the settings page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "domain/enums.hpp"

namespace tovik::clouds {

struct ProviderTag {
  static constexpr std::array<std::string_view, 3> kMembers{"drive", "onedrive", "dropbox"};
};
// "drive", "onedrive" or "dropbox"; lists of providers always follow kMembers' order.
using Provider = domain::Enum<ProviderTag>;

// One provider's connection state: "connected", "disconnected", "error", or "unavailable" for
// a provider this build can't connect to.
struct Status {
  Provider provider;
  std::string state;
  std::string error;
  int64_t connectedAt = 0;  // Unix milliseconds, set only in the answer to a connect
};

// A sign-in or sync report: stage "url_ready", "waiting", "success", "error" or "syncing".
struct Progress {
  Provider provider;
  std::string stage;
  std::string url;
  std::string error;
  int64_t current = 0;
  int64_t total = 0;
};

struct SyncResult {
  int64_t Total = 0;   // stored files when the sync started
  int64_t Failed = 0;  // of those, how many failed to upload
  std::string LastError;
};

}  // namespace tovik::clouds

template <>
struct tovik::json::Fields<tovik::clouds::Status> {
  using T = tovik::clouds::Status;
  static constexpr auto kList =
      std::make_tuple(json::F("provider", &T::provider), json::F("state", &T::state),
                      json::F("error", &T::error, json::Omit::Empty),
                      json::F("connectedAt", &T::connectedAt, json::Omit::Empty));
};

template <>
struct tovik::json::Fields<tovik::clouds::Progress> {
  using T = tovik::clouds::Progress;
  static constexpr auto kList = std::make_tuple(
      json::F("provider", &T::provider), json::F("stage", &T::stage),
      json::F("url", &T::url, json::Omit::Empty), json::F("error", &T::error, json::Omit::Empty),
      json::F("current", &T::current, json::Omit::Empty),
      json::F("total", &T::total, json::Omit::Empty));
};
