// The token file's content once opened: it reads or is refused as unreadable; a file that reads
// gives every provider's expiry on the clock, and written back it reads again the same.
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/atomic_write.hpp"
#include "base/numbers.hpp"
#include "clouds/token_store.hpp"

namespace {

// A file whose bytes don't matter: opening it gives the input.
struct TokenFolder {
  std::string dir;
  std::string file;
  TokenFolder() {
    dir = (std::filesystem::temp_directory_path() / "tovik-tokens-fuzz-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    file = dir + "/clouds.bin";
    if (!tovik::WriteFileAtomic(file, "sealed", {.flush = false})) std::abort();
  }
  ~TokenFolder() { std::filesystem::remove_all(dir); }
};

tovik::Result<std::string> Same(std::string_view bytes) { return std::string(bytes); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik::clouds;
  const std::string plain(reinterpret_cast<const char*>(data), size);
  static const TokenFolder folder;
  const std::string& file = folder.file;
  auto opened = OpenSealedTokens(file, Same, [&](std::string_view) { return Same(plain); });
  if (opened.err) {
    if (!Is(*opened.err, ErrTokensUnreadable)) std::abort();
    return 0;
  }
  const auto now = std::chrono::system_clock::now();
  const auto margin = std::chrono::system_clock::duration(std::chrono::seconds(60));
  for (std::string_view name : ProviderTag::kMembers) {
    auto [set, ok] = opened.store->Token(Provider(std::string(name)));
    if (ok == set.AccessToken.empty()) std::abort();
    (void)(set.expiry() > tovik::SaturatingAdd(now, margin));
  }
  // Rewriting the file (as any change does) keeps what the other providers had.
  if (!opened.store->Clear(Provider("drive"))) std::abort();
  auto again = OpenSealedTokens(file, Same, Same);
  if (again.err) std::abort();
  for (std::string_view name : {"onedrive", "dropbox"}) {
    Provider p{std::string(name)};
    if (opened.store->Token(p) != again.store->Token(p) ||
        opened.store->Extra(p) != again.store->Extra(p)) {
      std::abort();
    }
  }
  return 0;
}
