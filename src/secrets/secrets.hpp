// Seals small secrets (the cloud tokens) for the current user: AES-256-GCM under a random key
// kept in the user's state folder, with the caller's entropy as associated data.
#pragma once

#include <string>
#include <string_view>

#include "base/log.hpp"
#include "base/result.hpp"

namespace tovik::secrets {

// Every failure to open: no key, another key, other entropy or damaged input.
inline const Error ErrCannotOpen = Sentinel("secrets: sealed data can't be opened");

// $XDG_STATE_HOME/Tovik/seal.key, where $XDG_STATE_HOME defaults to ~/.local/state.
Result<std::string> DefaultKeyPath();

class Sealer {
 public:
  // `key_path` need not exist: the first Seal makes it (0600, in a folder made 0700). A key file
  // that others may read is made private, and one of the wrong length is moved aside by the
  // next Seal and a new key made; both are logged as warnings.
  explicit Sealer(std::string key_path, Logger log = Logger())
      : key_path_(std::move(key_path)), log_(std::move(log)) {}

  // Output: 12-byte nonce, ciphertext, 16-byte tag. `entropy` may be empty.
  Result<std::string> Seal(std::string_view data, std::string_view entropy) const;
  Result<std::string> Open(std::string_view sealed, std::string_view entropy) const;

 private:
  std::string key_path_;
  Logger log_;
};

// Seal and Open with the key at DefaultKeyPath().
Result<std::string> Seal(std::string_view data, std::string_view entropy,
                         const Logger& log = Logger());
Result<std::string> Open(std::string_view sealed, std::string_view entropy,
                         const Logger& log = Logger());

}  // namespace tovik::secrets
