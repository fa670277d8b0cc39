// The listing's records written straight to text must read exactly as the values the field
// tables write, for every name a file system can hold.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/json_text.hpp"
#include "domain/records.hpp"

namespace tovik::domain {
namespace {

using namespace std::string_literals;

StoredFile File(std::string name) {
  StoredFile f;
  f.Path = "storage/Tovik/" + name;
  f.Name = std::move(name);
  f.Size = 1234;
  f.Folder = "Tovik";
  return f;
}

TEST(RecordsText, StoredFilesReadAsTheirValues) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  std::vector<StoredFile> files;
  // Names: plain, quotes and backslashes, every control character, DEL, Unicode of each width,
  // and bytes that are no UTF-8 (lone surrogates as a file system may hold them, truncated and
  // overlong sequences, stray continuation bytes, code points past U+10FFFF).
  for (std::string name :
       {"photo.png"s, "say \"hi\" \\ back\\slash.txt"s, "tab\tnl\ncr\r.txt"s,
        "\b\f\x01\x1f\x7f.bin"s, "a/b:c*d?e<f>g|h.txt"s, "Café ☕ 日本 😀.png"s,
        "\u2028\u2029\ufeff.txt"s, "\xed\xa0\x80 lone high.txt"s, "\xed\xbf\xbf lone low.txt"s,
        "\xed\xa0\xbd\xed\xb8\x80 pair.txt"s, "cut \xe2\x98"s, "\xc0\xaf overlong.txt"s,
        "\x80\xbf stray.txt"s, "\xf4\x90\x80\x80 past.txt"s, "\xff\xfe.txt"s, "end \xf0\x9f\x98"s,
        "mixed \xc3\xa9 \xe9 \xc3"s, "nul \0 inside"s, ""s}) {
    files.push_back(File(name));
  }
  for (char c = 0; c < 0x20; ++c) files.push_back(File("ctl"s + c));
  // Each byte at the edge of what needs care, at every place of a name of two words and more:
  // names are scanned eight bytes at a time.
  for (char edge : {'\0', '\x1f', ' ', '"', '\\', '\x7f', '\x80', '\xc3', '\xff'}) {
    for (size_t at = 0; at < 17; ++at) {
      std::string name(17, 'a');
      name[at] = edge;
      files.push_back(File(name));
    }
  }
  // Numbers at their ends, and every optional field present and absent.
  StoredFile big = File("big.png");
  big.Size = kMax;
  big.Width = kMin;
  big.Height = -1;
  big.CreatedAt = kMin;
  big.URL = "https://example.com/a?b=\"c\"&d=\xe9";
  big.ThumbnailPath = ".thumbnails/0123456789abcdef.png";
  files.push_back(big);
  StoredFile bare;
  files.push_back(bare);
  StoredFile loose = File("loose.txt");
  loose.Folder = ".";
  loose.CreatedAt = 1765766779;
  loose.URL = "\x01";
  files.push_back(loose);

  for (const StoredFile& f : files) {
    EXPECT_EQ(json::WriteText(f), json::Dump(json::Write(f))) << f.Name;
  }
  EXPECT_EQ(json::WriteText(files), json::Dump(json::Write(files)));
  EXPECT_EQ(json::WriteText(std::vector<StoredFile>{}), "[]");
}

}  // namespace
}  // namespace tovik::domain
