// The lenient XML reading that finds an SVG's size.
#include <cstdlib>

#include "imaging/internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto got = tovik::imaging::internal::SVGSize(
      std::string_view(reinterpret_cast<const char*>(data), size));
  // Lengths below one half round to 0; nothing is ever negative.
  if (got && (got->width < 0 || got->height < 0)) std::abort();
  return 0;
}
