// The settings record and its file form.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/enums.hpp"
#include "domain/records.hpp"

namespace tovik::settings {

// The user's settings. Members start at the defaults the program opens the store with, except
// StoragePath, which the opener sets to the data folder.
struct Values {
  std::string Folder = "Tovik";  // the drop page's active shelf folder
  domain::WindowPosition WindowPosition = "top-center";
  std::optional<domain::Offset> WindowCoordinates;
  std::optional<domain::Size> CollapsedWindowSize;
  std::optional<domain::Size> ExpandedWindowSize;
  bool LaunchOnStartup = false;
  std::string StoragePath;  // the storage root
  std::string ModifierKey;  // the hotkey's text, e.g. "ctrl+shift+d"
  bool ModifierKeyEnabled = true;
  domain::ShakeSensitivity ShakeSensitivity = "normal";
  domain::AppBehavior AppBehavior = "stays";
  domain::AccentColor AccentColor = "default";
  std::map<std::string, std::string> HolderColor;  // shelf folder -> CSS colour text
  domain::Theme Theme = "dark";
  bool GameDetectorEnabled = true;
  std::vector<std::string> GameDetectorBlocklist;  // lower-case program names without ".exe"
  domain::QuickAction QuickActionLeft = "folders";
  domain::QuickAction QuickActionRight = "copy-to";
  bool SaveFilesAfterExtraction = true;

  bool operator==(const Values&) const = default;
};

// Replaces an empty folder or storage path and every enumeration value that is no member by the
// default's value.
void Normalize(Values& values, const Values& defaults);

// The settings file's text read over `defaults` with the JSON reading rules, then normalised.
Result<Values> ReadValues(std::string_view text, const Values& defaults);

// The file's text: the keys in order, indented by two spaces, no line after the closing brace.
std::string WriteValues(const Values& values);

}  // namespace tovik::settings

template <>
struct tovik::json::Fields<tovik::settings::Values> {
  using T = tovik::settings::Values;
  static constexpr auto kList = std::make_tuple(
      F("folder", &T::Folder), F("windowPosition", &T::WindowPosition),
      F("windowCoordinates", &T::WindowCoordinates),
      F("collapsedWindowSize", &T::CollapsedWindowSize),
      F("expandedWindowSize", &T::ExpandedWindowSize), F("launchOnStartup", &T::LaunchOnStartup),
      F("storagePath", &T::StoragePath), F("modifierKey", &T::ModifierKey),
      F("modifierKeyEnabled", &T::ModifierKeyEnabled), F("shakeSensitivity", &T::ShakeSensitivity),
      F("appBehavior", &T::AppBehavior), F("accentColor", &T::AccentColor),
      F("holderColor", &T::HolderColor), F("theme", &T::Theme),
      F("gameDetectorEnabled", &T::GameDetectorEnabled),
      F("gameDetectorBlocklist", &T::GameDetectorBlocklist),
      F("quickActionLeft", &T::QuickActionLeft), F("quickActionRight", &T::QuickActionRight),
      F("saveFilesAfterExtraction", &T::SaveFilesAfterExtraction));
};
