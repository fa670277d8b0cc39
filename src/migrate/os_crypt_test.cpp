/*
 * Checks the path from Local State to plain text on stored fixtures, with FakeUnprotect in place
 * of the operating system. One test opens a value with each of the three AES key sizes. The other
 * two feed in unusable key material or values and look at both the sentinel error and the message,
 * which shows that a case failed at the step it was built for.
 */
#include "migrate/os_crypt.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "migrate/errors.hpp"
#include "migrate/testing/fixtures.hpp"

namespace tovik::migrate {
namespace {

using testing::FakeUnprotect;
using testing::Fixtures;
using testing::Text;

std::string LocalState(std::string_view size) {
  return Fixtures()["local_states"][std::string(size)].get<std::string>();
}

// The Base64 bytes of a protected text.
std::string ProtectedBytes(std::string_view size) {
  std::string text = Fixtures()["protected_texts"][std::string(size)].get<std::string>();
  // Only what follows the first seven characters is Base64.
  return *Base64Decode(std::string_view(text).substr(7));
}

TEST(OSCrypt, OpensValuesOfEveryKeySize) {
  for (const char* size : {"16", "24", "32"}) {
    auto crypt = newOSCrypt(LocalState(size), FakeUnprotect);
    ASSERT_TRUE(crypt) << size << ": " << crypt.error().Message();
    auto plain = crypt->decrypt(ProtectedBytes(size));
    ASSERT_TRUE(plain) << size << ": " << plain.error().Message();
    EXPECT_EQ(*plain, Text("token_set"));
  }
}

TEST(OSCrypt, UnusableLocalState) {
  // Just the first letter of the mark differs, and the rest would unprotect to a valid 16-byte
  // key, so the mark alone causes the failure.
  const std::string not_dpapi =
      R"({"os_crypt":{"encrypted_key":")" + Base64Encode("XPAPIsealed:0123456789abcdef") + "\"}}";
  // FakeUnprotect strips "sealed:" and leaves the ten digits, a length no AES key has.
  const std::string short_key =
      R"({"os_crypt":{"encrypted_key":")" + Base64Encode("DPAPIsealed:0123456789") + "\"}}";
  // The mark is right but "sealed:" is missing, so FakeUnprotect itself fails.
  const std::string other_user =
      R"({"os_crypt":{"encrypted_key":")" + Base64Encode("DPAPI0123456789abcdef") + "\"}}";
  struct Case {
    std::string name;
    std::string state;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{", "Local State: "},
      {"no key", R"({"os_crypt":{}})", "Local State: "},
      {"no os_crypt", R"({"profile":{}})", "Local State: "},
      {"not Base64", R"({"os_crypt":{"encrypted_key":"***"}})",
       "encrypted_key missing or not DPAPI"},
      {"not DPAPI", not_dpapi, "encrypted_key missing or not DPAPI"},
      {"unprotect fails", other_user, "unprotect: not sealed for this user"},
      {"bad key size", short_key, "invalid AES key size 10"},
  };
  for (const Case& c : cases) {
    auto crypt = newOSCrypt(c.state, FakeUnprotect);
    ASSERT_FALSE(crypt) << c.name;
    EXPECT_TRUE(Is(crypt.error(), ErrNoSafeStorage)) << c.name;
    EXPECT_NE(crypt.error().Message().find(c.want), std::string::npos)
        << c.name << ": " << crypt.error().Message();
  }
}

TEST(OSCrypt, UnreadableValues) {
  auto crypt = newOSCrypt(LocalState("32"), FakeUnprotect);
  ASSERT_TRUE(crypt);
  std::string good = ProtectedBytes("32");
  std::string flipped = good;
  // The last byte belongs to the tag, so nonce and ciphertext stay intact.
  flipped.back() ^= 1;
  std::string other_version = good;
  // Turns "v10" into "v11".
  other_version[2] = '1';
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  };
  // 30 bytes is one below the minimum of 3 + 12 + 16. The value sealed under the 16-byte key has
  // the right shape, so only authentication can turn it down.
  const std::vector<Case> cases = {
      {"tag", flipped, "message authentication failed"},
      {"version", other_version, "not a v10 value"},
      {"short", good.substr(0, 30), "not a v10 value"},
      {"other key", ProtectedBytes("16"), "message authentication failed"},
  };
  for (const Case& c : cases) {
    auto plain = crypt->decrypt(c.bytes);
    ASSERT_FALSE(plain) << c.name;
    EXPECT_TRUE(Is(plain.error(), ErrSecretUnreadable)) << c.name;
    EXPECT_NE(plain.error().Message().find(c.want), std::string::npos)
        << c.name << ": " << plain.error().Message();
  }
  // The shortest value: version, nonce and tag around an empty text.
  EXPECT_FALSE(crypt->decrypt(good.substr(0, 31)));
}

}  // namespace
}  // namespace tovik::migrate
