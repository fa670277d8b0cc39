/*
 * Runs ParseFeed over small feeds held in tables. One table lists feeds that must parse, with the
 * four Release fields expected from each; the other lists feeds that must fail, with the exact
 * message. Both share two made-up digests, so a case can show which of two sources a digest came
 * from.
 */
#include "update/feed.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"

namespace tovik::update {
namespace {

// The raw digests stand above their base64 forms because objects in one file are initialised in
// the order they are defined, and A and B are built from these.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');
const std::string A = Base64Encode(kDigestA);
const std::string B = Base64Encode(kDigestB);

// `digest` holds the raw 64 bytes, as Release does, while `feed` carries the base64 text. `name`
// only labels a failure.
struct Case {
  std::string name;
  std::string feed;
  std::string version, url, digest;
  int64_t size = 0;
};

TEST(ParseFeed, ReadsTheLinesItKnows) {
  // Each feed isolates one rule. Where an item lacks its url, the feed holds digest B in the item
  // and A at the top: the result keeps B but takes the address from `path`, and the item's size of
  // 9 becomes 0. Where `sha512` comes before the first dash, it still counts, because the list is
  // open and no item has been seen yet. The last case has a "#" and 65535 more characters, exactly
  // the limit of 65536.
  const Case cases[] = {
      {"one item",
       "version: 2.1.0\nfiles:\n  - url: Tovik-Setup-2.1.0.run\n    sha512: " + A +
           "\n    size: 1001\n",
       "2.1.0", "Tovik-Setup-2.1.0.run", kDigestA, 1001},
      {"the first of two items",
       "version: 2.1.0\nfiles:\n  - url: first.run\n    sha512: " + A +
           "\n    size: 5\n  - url: second.run\n    sha512: " + B + "\n    size: 6\n",
       "2.1.0", "first.run", kDigestA, 5},
      {"path and sha512 only, size unknown",
       "version: 2.1.0\npath: Tovik-Setup.run\nsha512: " + A + "\n", "2.1.0", "Tovik-Setup.run",
       kDigestA, 0},
      {"path when the item has no url; the item's size is dropped",
       "version: 2.1.0\nfiles:\n  - sha512: " + B + "\n    size: 9\npath: p.run\nsha512: " + A +
           "\n",
       "2.1.0", "p.run", kDigestB, 0},
      {"the top-level digest when the item has none",
       "version: 2.1.0\nfiles:\n  - url: u.run\n    size: 7\nsha512: " + A + "\n", "2.1.0", "u.run",
       kDigestA, 7},
      {"carriage returns, trailing blanks, comments and blank lines",
       "# a release\r\n\r\nversion: 2.1.0 \t\r\n   # indented comment\r\nfiles:\r\n  - url: "
       "u.run  \r\n    sha512: " +
           A + "\r\n",
       "2.1.0", "u.run", kDigestA, 0},
      {"quotes of either kind",
       "version: '2.1.0'\nfiles:\n  - url: \"a b.run\"\n    sha512: '" + A + "'\n", "2.1.0",
       "a b.run", kDigestA, 0},
      {"mismatched quotes stay", "version: '2.1.0\"\npath: u.run\nsha512: " + A + "\n", "'2.1.0\"",
       "u.run", kDigestA, 0},
      {"the last of a repeated key",
       "version: 1.0.0\nversion: 2.1.0\npath: a.run\npath: b.run\nsha512: " + B + "\nsha512: " + A +
           "\n",
       "2.1.0", "b.run", kDigestA, 0},
      {"indented keys before the first dash count for it",
       "version: 2.1.0\nfiles:\n    sha512: " + A + "\n  - url: u.run\n    size: +3\n", "2.1.0",
       "u.run", kDigestA, 3},
      {"indented lines outside the list are ignored",
       "version: 2.1.0\n  url: ignored.run\npath: p.run\nsha512: " + A + "\n", "2.1.0", "p.run",
       kDigestA, 0},
      {"a top-level key leaves the list",
       "version: 2.1.0\nfiles:\nother: x\n  - url: ignored.run\npath: p.run\nsha512: " + A + "\n",
       "2.1.0", "p.run", kDigestA, 0},
      {"other keys are ignored; a colon in a value stays",
       "releaseDate: '2026-01-01T00:00:00Z'\nversion: 2.1.0\nfiles:\n  - url: "
       "https://dl.example/x.run\n    blockMapSize: 12\n    sha512: " +
           A + "\n",
       "2.1.0", "https://dl.example/x.run", kDigestA, 0},
      {"a line of the longest length",
       "version: 2.1.0\npath: p.run\nsha512: " + A + "\n#" + std::string(kMaxFeedLine - 1, 'x') +
           "\n",
       "2.1.0", "p.run", kDigestA, 0},
  };
  for (const Case& c : cases) {
    auto r = ParseFeed(c.feed);
    // ASSERT stops the test here, since the checks below dereference the result.
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->Version, c.version) << c.name;
    EXPECT_EQ(r->URL, c.url) << c.name;
    EXPECT_EQ(r->SHA512, c.digest) << c.name;
    EXPECT_EQ(r->Size, c.size) << c.name;
  }
}

TEST(ParseFeed, RefusesWhatIsMissingOrBroken) {
  // 48 bytes encode to valid base64, so this value passes decoding and fails on the length check
  // alone.
  const std::string sha384 = Base64Encode(std::string(48, 'a'));
  // The first four feeds lack a version, an address, a digest or everything, and share one
  // message. A "#" after a value isn't cut off as a comment, so it becomes part of the digest and
  // spoils the base64. The number with twenty nines doesn't fit in int64_t. The last line is a
  // comment, yet at 1 + 65536 bytes it is refused, because the length is checked before comments
  // are skipped.
  const std::pair<std::string, std::string> cases[] = {
      {"path: p.run\nsha512: " + A + "\n",
       "update: feed is malformed: version, installer path and sha512 are required"},
      {"version: 2.1.0\nsha512: " + A + "\n",
       "update: feed is malformed: version, installer path and sha512 are required"},
      {"version: 2.1.0\npath: p.run\n",
       "update: feed is malformed: version, installer path and sha512 are required"},
      {"", "update: feed is malformed: version, installer path and sha512 are required"},
      {"version: 2.1.0\npath: p.run\nsha512: " + sha384 + "\n",
       "update: feed is malformed: sha512 isn't a base64 SHA-512"},
      {"version: 2.1.0\npath: p.run\nsha512: " + A.substr(0, A.size() - 2) + "\n",
       "update: feed is malformed: sha512 isn't a base64 SHA-512"},
      {"version: 2.1.0\npath: p.run\nsha512: " + A + " # comment\n",
       "update: feed is malformed: sha512 isn't a base64 SHA-512"},
      {"version: 2.1.0\nfiles:\n  - url: u.run\n    size: 12kB\n",
       "update: feed is malformed: size \"12kB\""},
      {"version: 2.1.0\nfiles:\n  - url: u.run\n    size: 99999999999999999999\n",
       "update: feed is malformed: size \"99999999999999999999\""},
      {"version: 2.1.0\nfiles:\n  - url: u.run\n    size: +-1\n",
       "update: feed is malformed: size \"+-1\""},
      {"version: 2.1.0\npath: p.run\nsha512: " + A + "\n#" + std::string(kMaxFeedLine, 'x') + "\n",
       "update: feed is malformed: line longer than 65536 bytes"},
  };
  for (const auto& [feed, want] : cases) {
    auto r = ParseFeed(feed);
    ASSERT_FALSE(r) << want;
    // Callers tell failures apart by the sentinel, so the wrapping is checked as well as the text.
    EXPECT_TRUE(Is(r.error(), ErrFeedMalformed)) << want;
    EXPECT_EQ(r.error().Message(), want);
  }
}

}  // namespace
}  // namespace tovik::update
