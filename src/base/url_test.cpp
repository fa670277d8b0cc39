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
    ASSERT_EQ(url.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->hostname, c.hostname) << c.text;
  }
}

}  // namespace
}  // namespace tovik
