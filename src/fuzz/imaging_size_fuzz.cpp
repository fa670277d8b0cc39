// Header reading of every format, on whole inputs and on the 4,096-byte prefixes the file store
// hands over.
#include "imaging/imaging.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tovik::imaging::Size(bytes);
  (void)tovik::imaging::Size(bytes.substr(0, 4096));
  return 0;
}
