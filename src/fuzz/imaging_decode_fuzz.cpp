// Decoding of every format, in full and fitted (the reduced-scale JPEG path), checked against
// the header reading.
#include <cstdlib>

#include "imaging/imaging.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik::imaging;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Decoded full = Decode(bytes);
  if (full.image) {
    const Image& image = *full.image;
    if (image.pix.size() != static_cast<size_t>(image.width) * image.height * 4) std::abort();
    // What decodes has the size its header says (turned, for an upright JPEG). The header may
    // be unreadable though: "<svg" in the first kilobyte makes any file an SVG to Size.
    auto header = Size(bytes);
    bool turned = full.format == "jpeg" && JPEGOrientation(bytes) >= 5;
    if (header && (header->width != (turned ? image.height : image.width) ||
                   header->height != (turned ? image.width : image.height))) {
      std::abort();
    }
    Image small = Fit(Flatten(image), 8);
    if (small.width > 8 || small.height > 8 || HasAlpha(small)) std::abort();
  }
  Decoded fitted = DecodeFit(bytes, 16);
  if (full.format != fitted.format) std::abort();
  return 0;
}
