// Header reading of every format, on whole inputs, on the 4,096-byte prefixes and through the
// bounded reads the file store uses.
#include "imaging/imaging.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tovik::imaging::Size(bytes);
  (void)tovik::imaging::Size(bytes.substr(0, 4096));
  (void)tovik::imaging::SizeOf(tovik::imaging::MemoryReader(bytes));
  return 0;
}
