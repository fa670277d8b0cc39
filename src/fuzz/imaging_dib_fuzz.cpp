// The clipboard's device-independent bitmaps.
#include <cstdlib>

#include "imaging/imaging.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image =
      tovik::imaging::DecodeDIB(std::string_view(reinterpret_cast<const char*>(data), size));
  // Arbitrary bytes may be refused, but only with ErrBadDIB; a different error stops the run.
  if (!image && !Is(image.error(), tovik::imaging::ErrBadDIB)) std::abort();
  return 0;
}
