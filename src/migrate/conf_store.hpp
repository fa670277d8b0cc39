// The earlier version's settings store ("config.json"): a JSON object, plain or encrypted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::migrate {

// The plaintext of an encrypted store: bytes 0-15 the vector, byte 16 ":", then AES-256-CBC
// under PBKDF2-HMAC-SHA-512 (10,000 rounds) of `key`, salted with the vector as a web engine
// decodes it to text.
Result<std::string> confDecrypt(std::string_view bytes, std::string_view key);

// The store's object: the first key whose plaintext is a JSON object, else the bytes
// themselves as one; ErrStoreUndecryptable when neither works.
Result<json::Value> decodeStore(std::string_view bytes, const std::vector<std::string>& keys);

}  // namespace tovik::migrate
