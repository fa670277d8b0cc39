// Text enumerations: each is a text whose members are listed by its tag.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::domain {

// A text type tagged by `Tag`. When the tag lists `kMembers`, `Valid` tells whether the text is
// one of them (exact comparison; the empty text is never a member). JSON reads and writes it
// as a plain string.
template <typename Tag>
struct Enum {
  std::string value;

  Enum() = default;
  // Texts convert implicitly, so `theme == "dark"` and `Theme t = "dark"` read naturally.
  Enum(std::string v) : value(std::move(v)) {}
  Enum(const char* v) : value(v) {}

  bool Valid() const requires requires { Tag::kMembers; }
  { return std::ranges::find(Tag::kMembers, std::string_view(value)) != Tag::kMembers.end(); }

  friend bool operator==(const Enum&, const Enum&) = default;

  friend Result<void> ReadJSON(const json::Value& v, Enum& out) { return json::Read(v, out.value); }
  friend json::Value WriteJSON(const Enum& in) { return json::Value(in.value); }
};

struct WindowPositionTag {
  static constexpr std::array<std::string_view, 9> kMembers{
      "top-left",     "top-center",  "top-right",     "center-left", "center-center",
      "center-right", "bottom-left", "bottom-center", "bottom-right"};
};
struct ThemeTag {
  static constexpr std::array<std::string_view, 3> kMembers{"system", "dark", "light"};
};
struct AccentColorTag {
  static constexpr std::array<std::string_view, 6> kMembers{"default", "green", "red",
                                                            "yellow",  "pink",  "system"};
};
struct ShakeSensitivityTag {
  static constexpr std::array<std::string_view, 3> kMembers{"normal", "high", "very-high"};
};
struct AppBehaviorTag {
  static constexpr std::array<std::string_view, 2> kMembers{"stays", "closes"};
};
struct QuickActionTag {
  static constexpr std::array<std::string_view, 5> kMembers{"folders", "add-from-clipboard",
                                                            "copy-to", "move-to", "clear-folder"};
};
// "direct" or "store", fixed at start-up; it has no members list, so no Valid.
struct DistributionChannelTag {};

using WindowPosition = Enum<WindowPositionTag>;
using Theme = Enum<ThemeTag>;
using AccentColor = Enum<AccentColorTag>;
using ShakeSensitivity = Enum<ShakeSensitivityTag>;
using AppBehavior = Enum<AppBehaviorTag>;
using QuickAction = Enum<QuickActionTag>;
using DistributionChannel = Enum<DistributionChannelTag>;

}  // namespace tovik::domain
