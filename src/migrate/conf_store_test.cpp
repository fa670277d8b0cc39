/*
 * Checks confDecrypt on encrypted fixtures and hand-built bytes, then the order in which
 * decodeStore tries its keys and plain JSON. The fixtures keep the encrypted stores as hex, which
 * Store turns into bytes. Failures are compared by message, so a case passes only when it stops at
 * the check it is meant for.
 */
#include "migrate/conf_store.hpp"

#include <gtest/gtest.h>

#include "migrate/errors.hpp"
#include "migrate/testing/fixtures.hpp"

namespace tovik::migrate {
namespace {

using testing::FromHex;
using testing::Text;

std::string Store(std::string_view name) {
  return FromHex(testing::Fixtures()["stores"][std::string(name)].get<std::string>());
}

TEST(ConfDecrypt, OpensStoresNodeEncrypted) {
  struct Case {
    std::string store;
    std::string key;
  };
  for (const Case& c : {Case{"first_key", Text("key_hex")}, Case{"second_key", Text("key_text")},
                        Case{"invalid_vector", Text("key_text")}}) {
    auto plain = confDecrypt(Store(c.store), c.key);
    ASSERT_TRUE(plain) << c.store << ": " << plain.error().Message();
    EXPECT_EQ(*plain, Text("store_plaintext")) << c.store;
  }
}

// The cases follow the order of confDecrypt's checks. The first has its colon but is 16 + 1 + 15 =
// 32 bytes, one too short; the second is long enough, so only the colon is wrong. Bad padding
// shows only after decryption under the right key, so those cases need fixtures.
TEST(ConfDecrypt, Failures) {
  const std::string good = Store("second_key");
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"32 bytes", std::string(16, 'a') + ":" + std::string(15, 'b'), "not a conf ciphertext"},
      {"no colon", std::string(16, 'a') + ";" + std::string(16, 'b'), "not a conf ciphertext"},
      {"cut block", good.substr(0, good.size() - 1), "ciphertext isn't a whole number of blocks"},
      {"zero padding", Store("zero_padding"), "bad padding"},
      {"padding over 16", Store("large_padding"), "bad padding"},
      {"uneven padding", Store("uneven_padding"), "bad padding"},
      {"empty", Store("empty"), "empty plaintext"},
  };
  for (const Case& c : cases) {
    auto plain = confDecrypt(c.bytes, Text("key_text"));
    ASSERT_FALSE(plain) << c.name;
    EXPECT_EQ(plain.error().Message(), c.want) << c.name;
  }
  // Another key gives other blocks, whose padding almost never holds.
  EXPECT_FALSE(confDecrypt(good, Text("key_hex")));
}

TEST(DecodeStore, TriesKeysInOrderThenPlainJSON) {
  const std::vector<std::string> keys = {"", Text("key_hex"), Text("key_text")};
  // The empty key is skipped, key_hex fails and key_text opens the store, so one failing key must
  // not end the search.
  auto store = decodeStore(Store("second_key"), keys);
  ASSERT_TRUE(store) << store.error().Message();
  EXPECT_EQ((*store)["theme"], "light");

  // At 28 bytes this is too short for a ciphertext, so each key is refused before any derivation.
  auto plain = decodeStore(R"({"theme": "light", "foo": 1})", keys);
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["foo"], 1);

  // Exactly 32 bytes with ":" at byte 16 are not a ciphertext but plain JSON.
  const std::string short_json = R"({"0123456789abc":"0123456789ab"})";
  ASSERT_EQ(short_json.size(), 32u);
  ASSERT_EQ(short_json[16], ':');
  EXPECT_TRUE(decodeStore(short_json, keys));
}

// The texts null and [1] are valid JSON but no objects, so the plain reading refuses them as well.
TEST(DecodeStore, UndecryptableStores) {
  const std::vector<std::string> keys = {Text("key_hex"), Text("key_text")};
  for (const std::string& bytes :
       {Store("not_object"), Store("empty"), std::string("null"), std::string("[1]")}) {
    auto store = decodeStore(bytes, keys);
    ASSERT_FALSE(store);
    EXPECT_TRUE(Is(store.error(), ErrStoreUndecryptable));
  }
  // No keys built in: an encrypted store can't be read.
  EXPECT_FALSE(decodeStore(Store("first_key"), {}));
}

}  // namespace
}  // namespace tovik::migrate
