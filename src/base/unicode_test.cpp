/*
 * Checks trimming, lower-casing, case-blind comparison and validation on hand-written UTF-8 bytes,
 * including invalid ones.
 */
#include "base/unicode.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(Unicode, TrimSpaceUsesTheUnicodeWhiteSpaceSet) {
  EXPECT_EQ(TrimSpace(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(TrimSpace("\xc2\xa0\xe3\x80\x80null\xe2\x80\x80"),
            "null");  // NBSP, ideographic, en quad
  // The literals are split because an `a` directly after \x8b would be read as one more hex digit.
  EXPECT_EQ(TrimSpace("\xe2\x80\x8b"
                      "a"),
            "\xe2\x80\x8b"
            "a");  // zero-width space is not white space
  EXPECT_EQ(TrimSpace("   "), "");
  // The invalid byte decodes to U+FFFD, which is not white space, so trimming stops there and
  // keeps the byte itself.
  EXPECT_EQ(TrimSpace("a\xff "), "a\xff");
}

TEST(Unicode, ToLowerMapsBeyondAscii) {
  EXPECT_EQ(ToLower("IMG.JPG"), "img.jpg");
  EXPECT_EQ(ToLower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");  // ÉTÉ
  EXPECT_EQ(ToLower("\xce\xa3\xce\x9f"), "\xcf\x83\xce\xbf");    // ΣΟ
  EXPECT_EQ(ToLower("a\xff"), "a\xef\xbf\xbd");
}

TEST(Unicode, EqualFoldAndValidity) {
  EXPECT_TRUE(EqualFold("windowPosition", "WINDOWPOSITION"));
  EXPECT_FALSE(EqualFold("folder", "folders"));
  EXPECT_TRUE(ValidUTF8("caf\xc3\xa9"));
  EXPECT_FALSE(ValidUTF8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(ValidUTF8("\xe2\x82"));      // truncated
}

}  // namespace
}  // namespace tovik
