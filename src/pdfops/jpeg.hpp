// JPEG pieces the PDF operations need beyond the imaging module: a baseline encoder and the
// number of colour components a JPEG declares.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "imaging/imaging.hpp"

namespace tovik::pdfops::internal {

enum class Chroma {
  kHalved,  // 4:2:0, the usual for photographs
  kFull,    // 4:4:4: every pixel keeps its own colour
};

// Baseline JPEG of an opaque image (its alpha is ignored) at quality 1-100.
Result<std::string> EncodeJPEG(const imaging::Image& image, int quality,
                               Chroma chroma = Chroma::kHalved);

// The component count of the JPEG's frame header (1 grey, 3 colour, 4 CMYK), or 0 when the
// bytes hold no frame header.
int JPEGComponents(std::string_view jpeg);

}  // namespace tovik::pdfops::internal
