// The command-line message: what is built parses back, limits cut at whole
// characters, and anything that is not exactly a well-formed message is
// refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLineMessage.h"
#include "platform/Utf16.h"
#include "platform/Utf8.h"

namespace aurivo {
namespace {

std::vector<std::string> RoundTrip(const std::vector<std::string>& strings) {
  const std::vector<uint8_t> message = BuildCommandLineMessage(strings);
  EXPECT_EQ(message.size(), kCommandLineMessageSize);
  std::vector<std::string> parsed;
  EXPECT_TRUE(ParseCommandLineMessage(message, &parsed));
  return parsed;
}

std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

void PutUnit(std::vector<uint8_t>& message, size_t slot, size_t unit, char16_t value) {
  const size_t at = 4 + slot * kCommandLineSlotBytes + unit * 2;
  message[at] = static_cast<uint8_t>(value);
  message[at + 1] = static_cast<uint8_t>(value >> 8);
}

TEST(CommandLineMessage, LayoutIsLittleEndianUtf16InFixedSlots) {
  const std::vector<std::string> strings = {"/usr/bin/aurivo", "-launch", "가"};
  const std::vector<uint8_t> message = BuildCommandLineMessage(strings);
  ASSERT_EQ(message.size(), 66564u);
  EXPECT_EQ(message[0], 3);
  EXPECT_EQ(message[1] | message[2] | message[3], 0);
  // Slot 1 at 4 + 520: "-l" as UTF-16LE.
  EXPECT_EQ(message[524], '-');
  EXPECT_EQ(message[525], 0);
  EXPECT_EQ(message[526], 'l');
  // Slot 2: U+AC00 then the terminator; unused slots stay zero.
  EXPECT_EQ(message[1044], 0x00);
  EXPECT_EQ(message[1045], 0xAC);
  EXPECT_EQ(message[1046] | message[1047], 0);
  for (size_t i = 4 + 3 * kCommandLineSlotBytes; i < message.size(); ++i) ASSERT_EQ(message[i], 0) << i;
}

TEST(CommandLineMessage, TextRoundTrips) {
  const std::vector<std::vector<std::string>> cases = {
      {"aurivo"},
      {"/opt/녹음기/aurivo", "-start", "한국어 인자"},
      {"a", "", "third after an empty one"},
      {"a", "emoji 🎙️ and 𝄞 (outside the BMP)", "orvel.aurivo:callback?code=x&state=y"},
      {"a", Repeat("x", 259)},                // exactly the limit
      {"a", Repeat("𝄞", 129) + "x"},          // 259 units ending after a pair
  };
  for (const auto& strings : cases) EXPECT_EQ(RoundTrip(strings), strings);
}

TEST(CommandLineMessage, FirstMaxStringsAreForwarded) {
  std::vector<std::string> strings;
  for (int i = 0; i < 200; ++i) strings.push_back("arg" + std::to_string(i));
  const std::vector<std::string> parsed = RoundTrip(strings);
  ASSERT_EQ(parsed.size(), 128u);
  EXPECT_EQ(parsed.front(), "arg0");
  EXPECT_EQ(parsed.back(), "arg127");
}

TEST(CommandLineMessage, LongStringsAreCutAtWholeCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"ASCII", Repeat("a", 300), Repeat("a", 259)},
      {"Hangul (one unit each)", Repeat("녹", 300), Repeat("녹", 259)},
      // 258 units, then a pair that would straddle the limit: dropped whole.
      {"pair across the limit", Repeat("a", 258) + "𝄞" + Repeat("b", 40), Repeat("a", 258)},
      {"pairs only", Repeat("𝄞", 150), Repeat("𝄞", 129)},
      {"pair ending at the limit", Repeat("a", 257) + "𝄞" + "z", Repeat("a", 257) + "𝄞"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> parsed = RoundTrip({"aurivo", c.text});
    ASSERT_EQ(parsed.size(), 2u) << c.what;
    EXPECT_EQ(parsed[1], c.expected) << c.what;
    EXPECT_LE(Utf16Length(parsed[1]), 259u) << c.what;
    EXPECT_TRUE(IsValidUtf8(parsed[1])) << c.what;
  }
}

TEST(CommandLineMessage, IllFormedTextIsReplacedNotDropped) {
  // Arguments are bytes on Linux; an invalid byte becomes U+FFFD.
  EXPECT_EQ(RoundTrip({"a", "x\xff" "y"})[1], "x\xEF\xBF\xBDy");
  // A peer's unpaired surrogates convert the same way.
  std::vector<uint8_t> message = BuildCommandLineMessage(std::vector<std::string>{"a", "xyz"});
  PutUnit(message, 1, 1, 0xD800);  // high surrogate followed by 'z'
  std::vector<std::string> parsed;
  ASSERT_TRUE(ParseCommandLineMessage(message, &parsed));
  EXPECT_EQ(parsed[1], "x\xEF\xBF\xBDz");
}

TEST(CommandLineMessage, PeerSlotsAreReadWithinBounds) {
  std::vector<uint8_t> message = BuildCommandLineMessage(std::vector<std::string>{"a", "b"});
  // No terminator anywhere in slot 1: the first 259 units are taken, and
  // slot 2's bytes (here 'Q') are never read into it.
  for (size_t unit = 0; unit < kCommandLineSlotUnits; ++unit) PutUnit(message, 1, unit, u'x');
  PutUnit(message, 2, 0, u'Q');
  std::vector<std::string> parsed;
  ASSERT_TRUE(ParseCommandLineMessage(message, &parsed));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1], Repeat("x", 259));
  // Bytes after a terminator are ignored.
  message = BuildCommandLineMessage(std::vector<std::string>{"a", "b"});
  PutUnit(message, 1, 5, u'z');
  ASSERT_TRUE(ParseCommandLineMessage(message, &parsed));
  EXPECT_EQ(parsed[1], "b");
  // The last slot, unterminated up to the end of the message.
  std::vector<std::string> full(128, "s");
  message = BuildCommandLineMessage(full);
  for (size_t unit = 0; unit < kCommandLineSlotUnits; ++unit) PutUnit(message, 127, unit, u'y');
  ASSERT_TRUE(ParseCommandLineMessage(message, &parsed));
  EXPECT_EQ(parsed[127], Repeat("y", 259));
}

TEST(CommandLineMessage, MalformedMessagesAreRefused) {
  const std::vector<uint8_t> good = BuildCommandLineMessage(std::vector<std::string>{"a", "-start"});
  auto withCount = [&](uint32_t count) {
    std::vector<uint8_t> message = good;
    std::memcpy(message.data(), &count, 4);  // the test machines are little-endian
    return message;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  const Case cases[] = {
      {"empty", {}},
      {"count only", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"one byte long", longer},
      {"count 0", withCount(0)},
      {"count 129", withCount(129)},
      {"count -1", withCount(0xFFFFFFFFu)},
      {"count INT32_MIN", withCount(0x80000000u)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parsed = {"left over"};
    EXPECT_FALSE(ParseCommandLineMessage(c.message, &parsed)) << c.what;
    EXPECT_TRUE(parsed.empty()) << c.what;
  }
  std::vector<std::string> parsed;
  EXPECT_TRUE(ParseCommandLineMessage(withCount(128), &parsed));
  EXPECT_EQ(parsed.size(), 128u);
  EXPECT_EQ(parsed[5], "");  // unused slots read as empty strings
}

TEST(CommandLineMessage, EmptyListBuildsACountOfZero) {
  const std::vector<uint8_t> message = BuildCommandLineMessage(std::vector<std::string>{});
  ASSERT_EQ(message.size(), kCommandLineMessageSize);
  std::vector<std::string> parsed;
  EXPECT_FALSE(ParseCommandLineMessage(message, &parsed));
}

}  // namespace
}  // namespace aurivo
