// Reading "settings.json": whatever reads must write back as a file that reads again.
#include <cstdlib>

#include "settings/values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik::settings;
  Values defaults;
  defaults.StoragePath = "/data";
  auto values = ReadValues(std::string_view(reinterpret_cast<const char*>(data), size), defaults);
  if (!values) return 0;
  auto again = ReadValues(WriteValues(*values), defaults);
  if (!again) std::abort();
  Values normalized = *values;
  Normalize(normalized, defaults);
  if (!(normalized == *values)) std::abort();
  return 0;
}
