/*
 * Decides whether a file ends in a valid Ed25519 signature by a given key. The one-argument
 * VerifySignature decodes the build's key from hex and passes it to the two-argument one, which
 * checks the path and key, opens and maps the file, and lets OpenSSL compare. Each failed step
 * returns at once, so success is reached only past the final comparison.
 */
#include "platform/signature.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "base/files.hpp"

namespace tovik::platform {
namespace {

// Two hexadecimal digits a byte.
std::string FromHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  // Malformed input gives an empty string, not a partial one: "4fa" stops here, "4g" in the loop.
  if (hex.size() % 2 != 0) return out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return "";
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

}  // namespace

std::string UpdateKey() { return FromHex(TOVIK_UPDATE_KEY); }

Result<void> VerifySignature(const std::string& path) { return VerifySignature(path, UpdateKey()); }

Result<void> VerifySignature(const std::string& path, std::string_view public_key) {
  if (path.find('\0') != std::string::npos) {
    return Fail(Errorf("signature check: {}", Error("the path holds a NUL character")));
  }
  // Also catches a malformed build key, which FromHex turns into an empty string.
  if (public_key.size() != 32) {
    return Fail(Errorf("{}: this build has no publisher key", ErrUntrustedPublisher));
  }
  auto fd = OpenFile(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return Fail(Errorf("signature check: {}", fd.error()));
  struct stat st;
  // Asked of the open descriptor, so type and size belong to the file that is mapped, even if the
  // path is renamed meanwhile.
  if (::fstat(fd->Get(), &st) != 0) {
    return Fail(Errorf("signature check: {}", ErrnoError("stat", path, errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return Fail(Errorf("signature check: {} is not a regular file", Quote(path)));
  }
  size_t size = static_cast<size_t>(st.st_size);
  // With at least 65 bytes the subtraction below can't wrap and the signed part is never empty.
  if (size <= kSignatureSize) return Fail(Errorf("{}: no signature", ErrUntrustedPublisher));
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd->Get(), 0);
  if (map == MAP_FAILED) {
    return Fail(Errorf("signature check: {}", ErrnoError("mmap", path, errno)));
  }
  std::unique_ptr<void, std::function<void(void*)>> mapped(map,
                                                           [size](void* p) { ::munmap(p, size); });
  const auto* bytes = static_cast<const unsigned char*>(map);
  // A file of 100064 bytes has 100000 signed bytes, and its signature starts at offset 100000.
  size_t signed_size = size - kSignatureSize;

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      EVP_PKEY_free);
  if (!key) return Fail(Errorf("{}: unusable publisher key", ErrUntrustedPublisher));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest stays null because Ed25519 does its own hashing; OpenSSL also takes the message in
  // one call only, hence the whole-file mapping.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return Fail(Error("signature check: cannot set up Ed25519"));
  }
  // Only 1 means a match; 0 and negative results are both refusals, so a plain truth test would be
  // wrong.
  if (EVP_DigestVerify(md.get(), bytes + signed_size, kSignatureSize, bytes, signed_size) != 1) {
    return Fail(Errorf("{}: the signature does not match", ErrUntrustedPublisher));
  }
  return {};
}

}  // namespace tovik::platform
