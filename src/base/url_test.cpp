/*
 * Checks ParseURL, ResolveReference and PercentDecode, mostly from tables, against results written
 * out by hand.
 */
#include "base/url.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(URL, SchemeAndHost) {
  struct Case {
    std::string text;
    bool ok;
    std::string scheme, hostname;
  } cases[] = {
      {"https://Example.com:8080/a?b#c", true, "https", "Example.com"},
      {"HTTP://user:pw@host/x", true, "HTTP", "host"},
      {"mailto:someone@example.com", true, "mailto", ""},
      {"http://[::1]:80/", true, "http", "::1"},
      {"notes.txt", true, "", ""},
      {"1http://x", true, "", ""},
      {"javascript:alert(1)", true, "javascript", ""},
      {":nope", false, "", ""},
      {"http://bad\nhost", false, "", ""},
      {"http://host/%zz", false, "", ""},
      {"http://host/100%", false, "", ""},
      {"http://ho%2", false, "", ""},
  };
  for (const auto& c : cases) {
    auto url = ParseURL(c.text);
    // An ASSERT, since the value is read below; the text in the message tells which row failed.
    ASSERT_EQ(url.has_value(), c.ok) << c.text;
    // A refused address has no value to look into, so its other columns stay empty.
    if (!c.ok) continue;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->hostname, c.hostname) << c.text;
  }
}

TEST(ResolveReference, FollowsTheStandardExamples) {
  // The last segment of the base path, "d;p", gives way to a relative name. "../g" drops "c" as
  // well, and "../../../g" tries to climb above the root and stops there.
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<std::string, std::string> cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g/../h", "http://a/b/c/h"},
      {"https://other/x", "https://other/x"},
      {"file:///etc/hostname", "file:///etc/hostname"},
  };
  for (const auto& [ref, want] : cases) EXPECT_EQ(ResolveReference(base, ref), want) << ref;
  // The trailing slash matters: without it "x64" would be taken for a file name and replaced.
  EXPECT_EQ(ResolveReference("https://h/releases/x64/", "latest.yml"),
            "https://h/releases/x64/latest.yml");
  // A base with an authority but no path gets a slash before the merged name.
  EXPECT_EQ(ResolveReference("https://h", "latest.yml"), "https://h/latest.yml");
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  EXPECT_EQ(PercentDecode("a%20b%2Fc+d"), "a b/c+d");
  EXPECT_FALSE(PercentDecode("a%2"));
  EXPECT_FALSE(PercentDecode("%zz"));
}

}  // namespace
}  // namespace tovik
