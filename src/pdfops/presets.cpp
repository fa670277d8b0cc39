/*
 * Maps each preset name to a JPEG quality and a longest image side.
 */
#include "pdfops/pdfops.hpp"

namespace tovik::pdfops {

const std::map<std::string, Preset, std::less<>>& Presets() {
  // The transparent std::less<> lets callers look up a string_view without building a string.
  static const std::map<std::string, Preset, std::less<>> presets = {
      {"extreme", {45, 1280}},
      {"recommended", {72, 1920}},
      {"less", {88, 2560}},
  };
  return presets;
}

}  // namespace tovik::pdfops
