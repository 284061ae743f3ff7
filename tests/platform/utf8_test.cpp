/*
 * Checks the UTF-8 helpers on hand-built byte strings. Validation must accept embedded NUL and the
 * highest code point, and reject bad continuations, overlong forms, encoded surrogates, values
 * above U+10FFFF, five-byte forms and truncated or stray bytes. Utf16Length counts UTF-16 units
 * rather than bytes or characters. Utf8Prefix keeps at most a byte limit but backs off to the
 * start of any character the limit would split.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace aurivo {
namespace {

TEST(Utf8, Validation) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The NUL case passes an explicit length of 10; built from the literal alone, the string would
  // stop at the NUL and the bytes after it would never be validated.
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {std::string("nul\0inside", 10), true},
      {"한국어 텍스트", true},
      {"\xF0\x9F\x8E\xB5 music", true},       // U+1F3B5
      {"\xF4\x8F\xBF\xBF", true},             // U+10FFFF
      {"\xC3\x28", false},                    // bad continuation
      {"\xC0\xAF", false},                    // overlong "/"
      {"\xE0\x80\xAF", false},                // overlong
      {"\xED\xA0\x80", false},                // surrogate U+D800
      {"\xF4\x90\x80\x80", false},            // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},        // five-byte form
      {"\xE2\x82", false},                    // truncated at the end
      {"\x80", false},                        // lone continuation
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, Utf16LengthCountsSurrogatePairsAsTwo) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  // "é" takes two bytes and "한" three, yet each is one UTF-16 unit, so the count is 2; the
  // four-byte sequence below needs a surrogate pair and counts as 2.
  EXPECT_EQ(Utf16Length("é한"), 2u);
  EXPECT_EQ(Utf16Length("\xF0\x9F\x8E\xB5"), 2u);
  // The literal is split so that "b" is not read as another hex digit of the escape before it. The
  // count is a (1) + pair (2) + b (1) = 4.
  EXPECT_EQ(Utf16Length("a\xF0\x9F\x8E\xB5" "b"), 4u);
}

TEST(Utf8, PrefixNeverSplitsACharacter) {
  // The text is 5 bytes: 'a' and 'b' at 0–1, then the three-byte character at 2–4.
  const std::string text = "ab한";  // 'a' 'b' then three bytes
  EXPECT_EQ(Utf8Prefix(text, 10), text);
  EXPECT_EQ(Utf8Prefix(text, 5), text);
  // Limits 4 and 3 end inside the three-byte character, so the cut backs off to byte 2. Limit 5
  // fits it whole.
  EXPECT_EQ(Utf8Prefix(text, 4), "ab");
  EXPECT_EQ(Utf8Prefix(text, 3), "ab");
  EXPECT_EQ(Utf8Prefix(text, 2), "ab");
  EXPECT_EQ(Utf8Prefix(text, 0), "");
}

}  // namespace
}  // namespace aurivo
