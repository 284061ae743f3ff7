// UTF-8 ↔ UTF-16 conversion: exact for well-formed text, U+FFFD for what
// cannot be represented, and cuts that never split a surrogate pair.
#include <gtest/gtest.h>

#include <string>

#include "platform/Utf16.h"

namespace aurivo {
namespace {

TEST(Utf16, WellFormedTextRoundTrips) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"plain ASCII", u"plain ASCII"},
      {"\xC2\xA9 \xE2\x82\xAC", u"\u00A9 \u20AC"},   // two- and three-byte forms
      {"녹음 시작", u"녹음 시작"},
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},          // a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},          // the last code point
      {"\xEF\xBF\xBF", u"\uFFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"invalid lead", "\xFF\xFE", u"\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated at the end", "ab\xE2\x82", u"ab\uFFFD\uFFFD"},
      {"truncated before ASCII", "\xE2\x82z", u"\uFFFD\uFFFDz"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;

  EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");             // high without low
  EXPECT_EQ(Utf16ToUtf8(u"a\xDC00z"), "a\xEF\xBF\xBDz");             // low without high
  EXPECT_EQ(Utf16ToUtf8(u"\xD800"), "\xEF\xBF\xBD");                 // high at the end
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed pair
}

TEST(Utf16, CutsKeepWholeCharacters) {
  const std::u16string text = u"ab\U0001D11Ec";  // a, b, high, low, c
  const size_t expected[] = {0, 1, 2, 2, 4, 5, 5};
  for (size_t limit = 0; limit < std::size(expected); ++limit)
    EXPECT_EQ(Utf16Prefix(text, limit).size(), expected[limit]) << limit;
  // A lone high surrogate at the cut stays (it has no partner to lose).
  EXPECT_EQ(Utf16Prefix(u"a\xD800z", 2).size(), 2u);

  EXPECT_EQ(CutToUtf16Units("녹음기", 2), "녹음");
  EXPECT_EQ(CutToUtf16Units("x\xF0\x9D\x84\x9E", 2), "x");
  EXPECT_EQ(CutToUtf16Units("x\xF0\x9D\x84\x9E", 3), "x\xF0\x9D\x84\x9E");
}

}  // namespace
}  // namespace aurivo
