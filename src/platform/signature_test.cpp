/*
 * Writes small stand-alone files signed by freshly made keys and checks which of them
 * VerifySignature accepts. It also separates a verdict on the file, which wraps
 * ErrUntrustedPublisher, from a failure to read it.
 */
#include "platform/signature.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/signing.hpp"

namespace tovik::platform {
namespace {

using testing::KeyPair;

TEST(VerifySignature, OnlyTheUnchangedFileSignedByTheKeyPasses) {
  KeyPair publisher, other;
  std::string installer(100000, 'i');
  installer[5] = 'x';
  std::string dir =
      std::filesystem::temp_directory_path() / ("tovik-sig-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the path is used.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  std::string changed = installer;
  changed[7] = 'y';
  std::string good = write("good", installer + publisher.Sign(installer));
  EXPECT_TRUE(VerifySignature(good, publisher.public_key));

  // In turn: no valid signature at the end, another key's signature, a signature over different
  // content, and fewer than 64 bytes.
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
  // The explicit length 3 keeps the NUL and the "b"; the bare literal would end at "a".
  EXPECT_FALSE(VerifySignature(std::string("a\0b", 3), publisher.public_key));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovik::platform
