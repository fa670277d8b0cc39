// JPEG pieces the PDF operations need beyond the imaging module: a baseline encoder and the
// number of colour components a JPEG declares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "imaging/imaging.hpp"

namespace tovik::pdfops::internal {

enum class Chroma {
  kHalved,  // 4:2:0, the usual for photographs
  kFull,    // 4:4:4: every pixel keeps its own colour
};

// A baseline JPEG written a row at a time, so the image never has to be held whole.
class JPEGWriter {
 public:
  JPEGWriter();
  ~JPEGWriter();
  JPEGWriter(const JPEGWriter&) = delete;
  JPEGWriter& operator=(const JPEGWriter&) = delete;

  // Starts a width × height image at quality 1-100.
  Result<void> Start(int width, int height, int quality, Chroma chroma = Chroma::kHalved);
  // The next row of RGBA pixels from the top (alpha is ignored); false after an error, which
  // Finish gives.
  bool Write(const uint8_t* row);
  // The file, once every row is written.
  Result<std::string> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool ok_ = false;
};

// Baseline JPEG of an opaque image (its alpha is ignored) at quality 1-100.
Result<std::string> EncodeJPEG(const imaging::Image& image, int quality,
                               Chroma chroma = Chroma::kHalved);

// The component count of the JPEG's frame header (1 grey, 3 colour, 4 CMYK), or 0 when the
// bytes hold no frame header.
int JPEGComponents(std::string_view jpeg);

}  // namespace tovik::pdfops::internal
