// The trust check of a downloaded installer: its last 64 bytes are an Ed25519 signature over
// all the bytes before them, made with the publisher's key; the public key is fixed at build
// time (TOVIK_UPDATE_KEY). A build without a key has no updater.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik::platform {

inline const Error ErrUntrustedPublisher =
    Sentinel("platform: file isn't signed by a trusted publisher");

inline constexpr size_t kSignatureSize = 64;

// The build's 32-byte public key; empty when the build has none.
std::string UpdateKey();

// None when the file carries a valid signature by `public_key` (32 raw bytes), else an error
// wrapping ErrUntrustedPublisher (or the reading failure).
Result<void> VerifySignature(const std::string& path, std::string_view public_key);
Result<void> VerifySignature(const std::string& path);

}  // namespace tovik::platform
