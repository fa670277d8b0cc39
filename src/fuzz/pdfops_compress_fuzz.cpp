// Compressing any document with a small preset, so that every image is a candidate. The result
// is never larger than the input and still validates.
#include <cstdlib>

#include "pdfops/pdfops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik;
  std::string_view pdf(reinterpret_cast<const char*>(data), size);
  Result<pdfops::Compressed> out = pdfops::Compress(Context::Background(), pdf, {45, 8});
  if (!out) return 0;
  if (out->pdf.size() > pdf.size()) std::abort();
  if (!pdfops::Validate(Context::Background(), out->pdf)) std::abort();
  return 0;
}
