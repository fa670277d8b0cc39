/*
 * Encrypts and authenticates short strings with AES-256-GCM under a key read from disk on each
 * call. The free functions find the default key path and hand over to a temporary Sealer. Sealing
 * goes through ReadOrMakeKey and so may create or replace the key file, while opening uses ReadKey
 * alone and never makes a key. Both directions must agree on the byte layout and feed OpenSSL in
 * the same order: key and nonce, entropy, data, then the tag.
 */
#include "secrets/secrets.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/atomic_write.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"
#include "base/xdg.hpp"

namespace tovik::secrets {
namespace {

constexpr size_t kKeySize = 32;
// This is GCM's default nonce length in OpenSSL, so neither direction sets a length; another value
// here would need that call.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// A key file whose length is wrong: nothing sealed under it can be opened any more.
const Error ErrDamagedKey = Sentinel("damaged key file");

// Reads the key; a file that others may read is made private first.
Result<std::string> ReadKey(const std::string& path, const Logger& log) {
  auto fd = OpenFile(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return Fail(fd.error());
  struct stat st {};
  if (::fstat(fd->Get(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  // Tests the group and other bits: mode 0644 leaves 044 and is tightened, 0600 leaves 0. The
  // warning shows the old mode, as `st` was filled before the change.
  if ((st.st_mode & 077) != 0) {
    if (::fchmod(fd->Get(), 0600) != 0) return Fail(ErrnoError("chmod", path, errno));
    log.Warn("seal key was readable by others; made private",
             {Attr("path", path), Attr("mode", fmt::format("{:04o}", st.st_mode & 07777))});
  }
  // One spare byte exposes a file that is too long: 40 bytes on disk read as 33, not as a
  // seemingly complete 32.
  std::string key(kKeySize + 1, '\0');
  ssize_t n;
  do {
    n = ::pread(fd->Get(), key.data(), key.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(ErrnoError("read", path, errno));
  if (static_cast<size_t>(n) != kKeySize || st.st_size != static_cast<off_t>(kKeySize)) {
    return Fail(Errorf("{}: {} holds {} bytes, not {}", ErrDamagedKey, path, st.st_size, kKeySize));
  }
  key.resize(kKeySize);
  return key;
}

// The key, made on first use. Two processes making it at once agree on one: the loser of the
// no-replace rename reads the winner's. A damaged key is moved aside and replaced.
Result<std::string> ReadOrMakeKey(const std::string& path, const Logger& log) {
  auto key = ReadKey(path, log);
  if (!key && Is(key.error(), ErrDamagedKey)) {
    // The random suffix and the no-replace rename keep earlier damaged files from being
    // overwritten.
    std::string aside = path + ".damaged-" + RandomHex(8);
    auto moved = RenameNoReplace(path, aside);
    // Another process may have moved it already.
    if (!moved && !Is(moved.error(), ErrNotExist)) return Fail(key.error());
    if (moved) {
      log.Warn("seal key was damaged; moved aside for a new one",
               {Attr("path", path), Attr("moved_to", aside), Attr("err", key.error())});
    }
    // Normally reports ErrNotExist now, which leads on to making a key; if another process has
    // already put a new one there, that one is used.
    key = ReadKey(path, log);
  }
  // Only a missing file leads to a new key. Other errors, such as denied access, are returned,
  // because a fresh key could not open what the present one sealed.
  if (key || !Is(key.error(), ErrNotExist)) return key;
  std::string dir = DirName(path);
  if (auto r = MakeDirs(dir, 0700); !r) return Fail(r.error());
  std::string fresh = RandomBytes(kKeySize);
  if (auto r = WriteFileAtomic(path, fresh, {.mode = 0600, .replace = false}); !r) {
    if (Is(r.error(), ErrExist)) return ReadKey(path, log);
    return Fail(r.error());
  }
  return fresh;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

Result<std::string> DefaultKeyPath() {
  auto state = StateHome(ProcessEnv);
  if (!state) return Fail(Errorf("finding the key folder: {}", state.error()));
  return JoinPath(*state, "Tovik/seal.key");
}

Result<std::string> Sealer::Seal(std::string_view data, std::string_view entropy) const {
  // OpenSSL takes lengths as int, so this keeps the casts below from overflowing.
  if (data.size() > INT_MAX || entropy.size() > INT_MAX) {
    return Fail(Error("sealing: input too large"));
  }
  auto key = ReadOrMakeKey(key_path_, log_);
  if (!key) return Fail(Errorf("sealing: {}", key.error()));
  // A new random nonce for each call, as GCM loses its protection when a nonce repeats under one
  // key.
  std::string out = RandomBytes(kNonceSize);
  // Ciphertext is as long as the data: 5 bytes give 12 + 5 + 16 = 33, with ciphertext at 12 to 16
  // and the tag from 17. The pointer below is taken after this resize, which may move the buffer.
  out.resize(kNonceSize + data.size() + kTagSize);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kNonceSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  bool ok = ctx &&
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(*key), Bytes(out)) == 1;
  // A null output marks the input as associated data: authenticated but not encrypted or stored,
  // so Open must be given the same entropy. It has to come before the data.
  if (ok && !entropy.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(entropy),
                           static_cast<int>(entropy.size())) == 1;
  }
  if (ok && !data.empty()) {
    ok =
        EVP_EncryptUpdate(ctx.get(), cipher, &len, Bytes(data), static_cast<int>(data.size())) == 1;
  }
  // The tag exists only once encryption is finished. GCM's final step writes no ciphertext, so the
  // tag can take the place right after the data.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + data.size(), &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + data.size()) == 1;
  if (!ok) return Fail(Error("sealing: encryption failed"));
  return out;
}

Result<std::string> Sealer::Open(std::string_view sealed, std::string_view entropy) const {
  // 28 bytes is what sealing empty data yields; anything shorter would make the length subtraction
  // below wrap around.
  if (sealed.size() < kNonceSize + kTagSize) return Fail(ErrCannotOpen);
  if (sealed.size() > INT_MAX || entropy.size() > INT_MAX) {
    return Fail(Errorf("{}: input too large", ErrCannotOpen));
  }
  // ReadOrMakeKey would be no help here, as a new key can't open old data.
  auto key = ReadKey(key_path_, log_);
  if (!key) return Fail(Errorf("{}: {}", ErrCannotOpen, key.error()));
  std::string_view nonce = sealed.substr(0, kNonceSize);
  std::string_view cipher = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
  // Copied because the OpenSSL call that sets the tag takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  std::string out(cipher.size(), '\0');
  auto* plain = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(*key),
                                      Bytes(nonce)) == 1;
  if (ok && !entropy.empty()) {
    ok = EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(entropy),
                           static_cast<int>(entropy.size())) == 1;
  }
  if (ok && !cipher.empty()) {
    ok = EVP_DecryptUpdate(ctx.get(), plain, &len, Bytes(cipher),
                           static_cast<int>(cipher.size())) == 1;
  }
  // The tag must be set before the final step, which compares it. Until that succeeds `out` holds
  // unverified plaintext, so it is returned only afterwards.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), plain + cipher.size(), &len) == 1;
  if (!ok) return Fail(Errorf("{}: authentication failed", ErrCannotOpen));
  return out;
}

Result<std::string> Seal(std::string_view data, std::string_view entropy, const Logger& log) {
  auto path = DefaultKeyPath();
  if (!path) return Fail(Errorf("sealing: {}", path.error()));
  return Sealer(*path, log).Seal(data, entropy);
}

Result<std::string> Open(std::string_view sealed, std::string_view entropy, const Logger& log) {
  auto path = DefaultKeyPath();
  // Wrapped in ErrCannotOpen like the failures inside Sealer::Open, so callers need to test for
  // one error only.
  if (!path) return Fail(Errorf("{}: {}", ErrCannotOpen, path.error()));
  return Sealer(*path, log).Open(sealed, entropy);
}

}  // namespace tovik::secrets
