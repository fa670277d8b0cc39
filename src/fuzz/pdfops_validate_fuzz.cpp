// Reading and validating any bytes as a PDF; a document that validates also merges with itself.
#include <cstdlib>

#include "pdfops/pdfops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!pdfops::Validate(Context::Background(), bytes)) return 0;
  pdfops::Combined merged = pdfops::Merge(Context::Background(), {bytes, bytes});
  if (merged.pdf && !pdfops::Validate(Context::Background(), *merged.pdf)) std::abort();
  return 0;
}
