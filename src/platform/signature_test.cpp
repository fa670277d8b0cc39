#include "platform/signature.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

namespace tovik::platform {
namespace {

struct KeyPair {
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

TEST(VerifySignature, OnlyTheUnchangedFileSignedByTheKeyPasses) {
  KeyPair publisher, other;
  std::string installer(100000, 'i');
  installer[5] = 'x';
  std::string dir =
      std::filesystem::temp_directory_path() / ("tovik-sig-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  std::string changed = installer;
  changed[7] = 'y';
  std::string good = write("good", installer + publisher.Sign(installer));
  EXPECT_TRUE(VerifySignature(good, publisher.public_key));

  const std::string untrusted[] = {
      write("unsigned", installer),
      write("other", installer + other.Sign(installer)),
      write("changed", changed + publisher.Sign(installer)),
      write("short", "tiny"),
  };
  for (const std::string& path : untrusted) {
    auto r = VerifySignature(path, publisher.public_key);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(Is(r.error(), ErrUntrustedPublisher)) << path << ": " << r.error().Message();
  }
  EXPECT_TRUE(Is(VerifySignature(good, "").error(), ErrUntrustedPublisher));
  auto missing = VerifySignature(dir + "/missing", publisher.public_key);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(Is(missing.error(), ErrUntrustedPublisher));
  EXPECT_FALSE(VerifySignature(std::string("a\0b", 3), publisher.public_key));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovik::platform
