// The key behind the earlier version's protected texts: kept in its web engine's "Local State",
// itself protected for the user by the operating system.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik::migrate {

// Opens data the operating system protected for the current user.
using UnprotectFunc = std::function<Result<std::string>(std::string_view)>;

// AES-GCM (12-byte nonce, 16-byte tag) over the key from "Local State".
class osCrypt {
 public:
  // The bytes of a protected text after its Base64: "v10", nonce, ciphertext and tag.
  Result<std::string> decrypt(std::string_view bytes) const;

 private:
  friend Result<osCrypt> newOSCrypt(std::string_view local_state, const UnprotectFunc& unprotect);
  explicit osCrypt(std::string key) : key_(std::move(key)) {}

  std::string key_;  // 16, 24 or 32 bytes
};

// Fails with ErrNoSafeStorage when "Local State" holds no key that can be unprotected and used.
Result<osCrypt> newOSCrypt(std::string_view local_state, const UnprotectFunc& unprotect);

}  // namespace tovik::migrate
