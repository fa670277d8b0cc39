// Saved links: reading the address back from an Internet Shortcut's text, and checking an
// address before it is saved. An address that passes the check reads back from the file the
// store writes for it as it was, but for white space at its ends.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "storage/store.hpp"
#include "storage/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)tovik::storage::ShortcutURL(input);
  if (tovik::storage::validLink(input)) {
    std::string saved = "[InternetShortcut]\r\nURL=" + std::string(input) + "\r\n";
    if (tovik::storage::ShortcutURL(saved) != tovik::TrimSpace(input)) std::abort();
  }
  return 0;
}
