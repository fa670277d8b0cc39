/*
 * Opens a settings store that is either encrypted or plain JSON. decodeStore hands the bytes to
 * confDecrypt with one key after another and, when none fits, reads them as they are. confDecrypt
 * checks the layout first, then derives the cipher key, decrypts and strips the padding. Nothing
 * in the layout names the right key, so a wrong one shows only as bad padding, an empty plaintext
 * or text that is no JSON object.
 */
#include "migrate/conf_store.hpp"

#include <openssl/evp.h>

#include <memory>

#include "migrate/errors.hpp"
#include "migrate/openssl_error.hpp"
#include "migrate/whatwg_utf8.hpp"

namespace tovik::migrate {

namespace {

constexpr size_t kVectorSize = 16;
constexpr size_t kBlockSize = 16;
constexpr size_t kKeySize = 32;
constexpr int kRounds = 10'000;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

Result<std::string> DeriveKey(std::string_view key, std::string_view vector) {
  // Each invalid sequence becomes the three bytes of U+FFFD, so the salt can be longer than the
  // vector: 15 ASCII bytes and one 0xFF give 18 bytes. The cipher itself still gets the raw 16.
  const std::string salt = ReplaceInvalidUTF8(vector);
  std::string out(kKeySize, '\0');
  if (PKCS5_PBKDF2_HMAC(key.data(), static_cast<int>(key.size()), Bytes(salt),
                        static_cast<int>(salt.size()), kRounds, EVP_sha512(),
                        static_cast<int>(out.size()),
                        reinterpret_cast<uint8_t*>(out.data())) != 1) {
    return Fail(OpenSSLError("PBKDF2"));
  }
  return out;
}

Result<std::string> DecryptBlocks(std::string_view key, std::string_view vector,
                                  std::string_view blocks) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, Bytes(key), Bytes(vector)) != 1) {
    return Fail(Errorf("creating cipher: {}", OpenSSLError("AES-256-CBC")));
  }
  // The padding is checked below, by the store's own rule.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // EVP_DecryptUpdate may write up to one block more than it was given; the resize below cuts the
  // text to what was written.
  std::string plain(blocks.size() + kBlockSize, '\0');
  int written = 0;
  int last = 0;
  if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &written,
                        Bytes(blocks), static_cast<int>(blocks.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + written, &last) !=
          1) {
    return Fail(OpenSSLError("decrypting"));
  }
  plain.resize(static_cast<size_t>(written + last));
  return plain;
}

}  // namespace

Result<std::string> confDecrypt(std::string_view bytes, std::string_view key) {
  // The smallest ciphertext is 16 + 1 + 16 = 33 bytes: vector, colon and one block.
  if (bytes.size() <= 2 * kVectorSize || bytes[kVectorSize] != ':') {
    return Fail(Error("not a conf ciphertext"));
  }
  const std::string_view vector = bytes.substr(0, kVectorSize);
  const std::string_view blocks = bytes.substr(kVectorSize + 1);
  if (blocks.size() % kBlockSize != 0) {
    return Fail(Error("ciphertext isn't a whole number of blocks"));
  }
  auto derived = DeriveKey(key, vector);
  if (!derived) return Fail(Errorf("deriving key: {}", derived.error()));
  auto plain = DecryptBlocks(*derived, vector, blocks);
  if (!plain) return plain;
  // At least one block was decrypted, so the last byte exists and n never exceeds the length.
  const auto n = static_cast<uint8_t>(plain->back());
  // The last byte tells how many bytes were added, and each of them holds that number: 13 bytes of
  // text end in 3, 3, 3. Text that fills its blocks gets a whole block of 16s.
  if (n < 1 || n > kBlockSize) return Fail(Error("bad padding"));
  for (size_t i = plain->size() - n; i < plain->size(); ++i) {
    if (static_cast<uint8_t>((*plain)[i]) != n) return Fail(Error("bad padding"));
  }
  plain->resize(plain->size() - n);
  if (plain->empty()) return Fail(Error("empty plaintext"));
  return plain;
}

Result<json::Value> decodeStore(std::string_view bytes, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    // BuiltInStoreKeys gives empty strings when built without keys; they are no candidates.
    if (key.empty()) continue;
    auto plain = confDecrypt(bytes, key);
    if (!plain) continue;
    auto store = json::Parse(*plain);
    // Padding can hold by chance under a wrong key, so only a JSON object ends the search.
    if (store && store->is_object()) return store;
  }
  auto store = json::Parse(bytes);
  if (store && store->is_object()) return store;
  return Fail(ErrStoreUndecryptable);
}

}  // namespace tovik::migrate
