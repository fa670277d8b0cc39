// The earlier version's settings store, plain or encrypted under either key: it reads as a JSON
// object or is refused as undecryptable, never anything else.
#include <cstdlib>
#include <string>
#include <vector>

#include "migrate/conf_store.hpp"
#include "migrate/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik::migrate;
  // The keys the committed corpus was encrypted with.
  static const std::vector<std::string> keys = {
      "77754e8bca42d91eadc4ae73b4a8fbe080ecc428555c836d8d46a15a89b22f4c",
      "tovik-earlier-store-key-30char"};
  auto store = decodeStore(std::string_view(reinterpret_cast<const char*>(data), size), keys);
  if (store ? !store->is_object() : !Is(store.error(), ErrStoreUndecryptable)) std::abort();
  return 0;
}
