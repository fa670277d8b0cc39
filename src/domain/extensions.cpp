/*
 * Decides from names alone what can be done with files. Extension reduces a name to its lower-case
 * ending, the single-name rules look that up, and the list rules combine them over a selection. No
 * file is opened.
 */
#include "domain/extensions.hpp"

#include <algorithm>
#include <array>

#include "base/unicode.hpp"

namespace tovik::domain {
namespace {

constexpr std::array<std::string_view, 13> imageExtensions{"png",  "jpg",  "jpeg", "bmp",  "gif",
                                                           "webp", "tiff", "tif",  "heif", "heic",
                                                           "avif", "raw",  "svg"};
constexpr std::array<std::string_view, 5> editableExtensions{"png", "jpg", "jpeg", "webp", "pdf"};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& set, std::string_view ext) {
  // The comparison is exact, so the sets must stay in lower case and without dots, as Extension
  // returns them.
  return std::ranges::find(set, ext) != set.end();
}

}  // namespace

std::string Extension(std::string_view name) {
  // Only "/" separates: a backslash is a name character.
  std::string_view element = name;
  while (!element.empty() && element.back() == '/') element.remove_suffix(1);
  if (auto slash = element.rfind('/'); slash != std::string_view::npos) {
    element.remove_prefix(slash + 1);
  }
  // An empty or slashes-only input has no element and so no dot.
  auto dot = element.rfind('.');
  // ".gitignore" has its last dot at 0 and "notes." at the very end; neither leaves an extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == element.size()) return "";
  return ToLower(element.substr(dot + 1));
}

bool IsImage(std::string_view name) { return Contains(imageExtensions, Extension(name)); }

bool IsPDF(std::string_view name) { return Extension(name) == "pdf"; }

bool CanEdit(std::string_view name) { return Contains(editableExtensions, Extension(name)); }

bool CanShowZip(std::span<const std::string> names) {
  // A name without an extension counts as well, since "" differs from "zip".
  return std::ranges::any_of(names, [](const std::string& n) { return Extension(n) != "zip"; });
}

bool CanShowCreatePdf(std::span<const std::string> names) {
  bool any_image = false;
  for (const std::string& n : names) {
    if (IsImage(n)) {
      any_image = true;
    } else if (!IsPDF(n)) {
      return false;
    }
  }
  // False for an empty list and for PDFs alone.
  return any_image;
}

bool CanShowPdfTools(std::span<const std::string> names) {
  // all_of is true for an empty list, hence the first test.
  return !names.empty() &&
         std::ranges::all_of(names, [](const std::string& n) { return IsPDF(n); });
}

}  // namespace tovik::domain
