#include "platform/ProtectedData.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace aurivo {
namespace {

std::string Hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  return Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Md5(Bytes(c.input))), c.digest) << '"' << c.input << '"';
}

// Lengths around the padding edges (55/56/64 bytes), against python's hashlib.
TEST(Md5, PaddingEdgesMatchPythonHashlib) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 not installed";
  const std::vector<size_t> lengths = {55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
  std::string script = "import hashlib\nfor n in [";
  for (size_t n : lengths) script += std::to_string(n) + ",";
  script += "]: print(hashlib.md5(bytes((i * 7 + 3) % 256 for i in range(n))).hexdigest())\n";
  std::string output;
  ASSERT_EQ(test::RunCommand("python3 -c '" + script + "'", &output), 0);
  std::istringstream lines(output);
  for (size_t n : lengths) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((i * 7 + 3) % 256);
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(Hex(Md5(data)), expected) << n << " bytes";
  }
}

TEST(Rc4, Rfc6229Key40BitFirstBytes) {
  const uint8_t key[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  std::vector<uint8_t> stream(32, 0);
  LRc4 cipher(key);
  cipher.Apply(std::span<uint8_t>(stream).first(7));  // split calls continue the one key stream
  cipher.Apply(std::span<uint8_t>(stream).subspan(7));
  EXPECT_EQ(Hex(stream), "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
}

TEST(Protection, KeyIsFiveDigestBytesAndElevenZeros) {
  // MD5("kvemrotaqi") = f5e0d376d61cbde2bf7262710cbfd844 (python hashlib).
  EXPECT_EQ(Hex(ProtectionKey()), "f5e0d376d6" "0000000000000000000000");
}

// Expected bytes computed independently with python3 (hashlib.md5 and a
// textbook RC4 over the UTF-8 bytes).
TEST(Protection, KnownAnswers) {
  struct Case {
    const char* text;
    const char* stored;
  };
  const Case cases[] = {
      {"password123", "6ca92ed836277985233ea0"},
      {"비밀번호", "f771d940f1c8e0539ae10bd1"},
      {"비밀 \"x\"", "f771d940f1c82bc36a2e"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string stored = ProtectText(c.text);
    EXPECT_EQ(Hex(stored), c.stored) << c.text;
    std::string back;
    ASSERT_TRUE(UnprotectText(stored, &back));
    EXPECT_EQ(back, c.text);
  }
}

TEST(Protection, EachValueRestartsTheKeyStream) {
  EXPECT_EQ(ProtectText("same text"), ProtectText("same text"));
  EXPECT_EQ(ProtectText("abcdef").substr(0, 3), ProtectText("abc"));
}

TEST(Protection, BytesThatDoNotDecipherToUtf8AreRefused) {
  // Enciphering invalid UTF-8 gives bytes whose deciphering is that invalid text.
  const std::string stored = ProtectText(std::string("\xC3\x28 broken", 9));
  std::string text = "unchanged";
  EXPECT_FALSE(UnprotectText(stored, &text));
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
}  // namespace aurivo
