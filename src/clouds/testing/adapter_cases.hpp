// The cases every provider's adapter meets in its tests: uploads of the sizes around its limits,
// and names that need escaping on the way there and back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/loopback_server.hpp"
#include "clouds/adapter.hpp"
#include "clouds/testing/local_files.hpp"

namespace tovik::clouds::testing {

// Folder and file names with quotes, backslashes, "#", "%", spaces, emoji and non-ASCII letters.
inline const std::vector<std::pair<std::string, std::string>> kAwkwardNames = {
    {"Work", "it's \"quoted\".txt"},
    {"a\\b", "back\\slash.txt"},
    {"#1", "100% #2.txt"},
    {"My Files", "two  spaces .txt"},
    {"Fotos", "\U0001F600 smile.png"},
    {"\u00dcn\u00efc\u00f6d\u00e9", "r\u00e9sum\u00e9 \u00f1.pdf"},
};

// A file of `size` bytes and what its upload must look like to the provider.
struct UploadCase {
  int64_t size;
  std::vector<std::string> calls;
  std::vector<int> percents;
};

// The bytes the fake holds for (folder, name), if any.
using StoredBytes =
    std::function<std::optional<std::string>(const std::string&, const std::string&)>;

// Uploads a sparse file of each case's size as "Work/big.bin"; `calls` describes the requests the
// server saw since its log was cleared.
inline void CheckUploads(Adapter& adapter, test::LoopbackServer& server, const LocalFiles& files,
                         const std::vector<UploadCase>& cases,
                         const std::function<std::vector<std::string>()>& calls,
                         const StoredBytes& stored) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string local = files.Sparse(c.size);
    server.ClearLog();
    std::vector<int> percents;
    ASSERT_TRUE(adapter.Upload(Context::Background(), LocalFiles::Open(local), "Work", "big.bin",
                               [&](int p) { percents.push_back(p); }));
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(percents, c.percents);
    auto bytes = stored("Work", "big.bin");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(test::Sha256Hex(*bytes), test::Sha256Hex(LocalFiles::Read(local)));
  }
}

// Each awkward name goes up, comes down and is listed as it was.
inline void CheckAwkwardNames(Adapter& adapter, const LocalFiles& files,
                              const StoredBytes& stored) {
  const Context ctx = Context::Background();
  for (const auto& [folder, name] : kAwkwardNames) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(adapter.Upload(ctx, files.Write("bytes of " + name), folder, name, nullptr));
    EXPECT_EQ(stored(folder, name), "bytes of " + name);
    ASSERT_TRUE(adapter.Download(ctx, folder, name, files.Into("down")));
    EXPECT_EQ(LocalFiles::Read(files.Path("down")), "bytes of " + name);
  }
  auto listing = adapter.ListAll(ctx);
  ASSERT_FALSE(listing.error) << listing.error->Message();
  for (const auto& [folder, name] : kAwkwardNames) {
    EXPECT_NE(std::find(listing.files.begin(), listing.files.end(), ListedFile{folder, name}),
              listing.files.end())
        << name;
  }
}

// Every operation that names a folder or file refuses one that is not valid UTF-8, sending nothing.
inline void CheckRefusesNamesThatAreNotUtf8(Adapter& adapter, test::LoopbackServer& server,
                                            const LocalFiles& files) {
  const Context ctx = Context::Background();
  server.ClearLog();
  EXPECT_FALSE(adapter.Upload(ctx, files.Write("x"), "Work", "bad\xff.txt", nullptr));
  EXPECT_FALSE(adapter.Remove(ctx, "bad\xff", "a.txt"));
  EXPECT_FALSE(adapter.ShareLink(ctx, "Work", "\xc0\xaf"));
  EXPECT_FALSE(adapter.Download(ctx, "Work", "\xed\xa0\x80", files.Into("d")));
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace tovik::clouds::testing
