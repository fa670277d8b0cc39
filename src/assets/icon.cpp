/*
 * Gives the embedded icon as a view, its length being the distance between two external symbols.
 */
#include "assets/icon.hpp"

extern "C" const char tovik_icon_png_start[];
extern "C" const char tovik_icon_png_end[];

namespace tovik::assets {

std::string_view Icon() {
  return {tovik_icon_png_start, static_cast<size_t>(tovik_icon_png_end - tovik_icon_png_start)};
}

}  // namespace tovik::assets
