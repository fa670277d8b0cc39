// A publisher's key pair made for a test, and its signatures in the installer's form.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace tovik::platform::testing {

struct KeyPair {
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  std::string public_key;
  EVP_PKEY* key = nullptr;
  KeyPair() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    size_t n = 32;
    public_key.resize(n);
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(public_key.data()), &n);
  }
  ~KeyPair() { EVP_PKEY_free(key); }
  std::string Sign(const std::string& data) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key);
    std::string sig(64, '\0');
    size_t n = sig.size();
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(md);
    return sig;
  }
};

// `data` with its signature appended, as a signed installer carries it.
inline std::string Signed(const KeyPair& key, const std::string& data) {
  return data + key.Sign(data);
}

}  // namespace tovik::platform::testing
