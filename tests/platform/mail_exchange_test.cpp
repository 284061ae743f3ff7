// The DNS answer reader of the MX lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/MailExchange.h"

namespace aurivo {
namespace {

// A resolver's answer to "MX example.org": three MX records whose names use
// compression pointers (to the question name and into an earlier record),
// and an A record of the additional kind in the answer section, which the
// reader skips. Laid out as RFC 1035 section 4.1 gives it.
const std::vector<uint8_t> kMxAnswer = {
    0x8a, 0x1e, 0x81, 0x80, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,  // header: response, 1 question, 4 answers
    0x07, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0x03, 'o', 'r', 'g', 0x00,     // question name at offset 12
    0x00, 0x0f, 0x00, 0x01,                                                 // MX, IN
    // answer 1 (offset 29): name -> 12, MX, IN, TTL 300, length 9: pref 20, "mx2" + -> 12
    0xc0, 0x0c, 0x00, 0x0f, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x08,
    0x00, 0x14, 0x03, 'm', 'x', '2', 0xc0, 0x0c,
    // answer 2: pref 10, "mx1" + -> 12
    0xc0, 0x0c, 0x00, 0x0f, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x08,
    0x00, 0x0a, 0x03, 'm', 'x', '1', 0xc0, 0x0c,
    // answer 3: an A record, skipped
    0xc0, 0x0c, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x04, 0x5d, 0xb8, 0xd8, 0x22,
    // answer 4: pref 10, "backup" + -> "mx2.example.org" (offset 43)
    0xc0, 0x0c, 0x00, 0x0f, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x0b,
    0x00, 0x0a, 0x06, 'b', 'a', 'c', 'k', 'u', 'p', 0xc0, 0x2b,
};

// Captured from this machine's resolver: the answer to "MX gmail.com" where
// no outside name service is reachable (NXDOMAIN, rcode 3).
const std::vector<uint8_t> kNxDomainAnswer = {0x12, 0x34, 0x81, 0x83, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x05, 0x67, 0x6d, 0x61, 0x69, 0x6c, 0x03, 0x63,
                                              0x6f, 0x6d, 0x00, 0x00, 0x0f, 0x00, 0x01};

TEST(MailExchangeTest, ReadsMxRecordsWithCompressedNames) {
  std::vector<LMailExchanger> exchangers;
  ASSERT_TRUE(ParseMxAnswer(kMxAnswer, &exchangers));
  const std::vector<LMailExchanger> expected = {
      {20, "mx2.example.org"}, {10, "mx1.example.org"}, {10, "backup.mx2.example.org"}};
  EXPECT_EQ(exchangers, expected);
  SortByPreference(&exchangers);
  EXPECT_EQ(exchangers.front().host, "mx1.example.org");
  EXPECT_EQ(exchangers[1].host, "backup.mx2.example.org");
  EXPECT_EQ(exchangers[2].host, "mx2.example.org");
}

TEST(MailExchangeTest, RefusesDamagedAndErrorAnswers) {
  std::vector<LMailExchanger> exchangers;
  EXPECT_FALSE(ParseMxAnswer(kNxDomainAnswer, &exchangers));
  // Every cut of the good answer is refused, never read past its end.
  for (size_t size = 0; size < kMxAnswer.size(); ++size) {
    EXPECT_FALSE(ParseMxAnswer(std::span(kMxAnswer).first(size), &exchangers)) << size;
  }
  std::vector<uint8_t> loop = kMxAnswer;
  loop[12] = 0xc0;  // the question name points at itself
  loop[13] = 0x0c;
  EXPECT_FALSE(ParseMxAnswer(loop, &exchangers));
  std::vector<uint8_t> query = kMxAnswer;
  query[2] &= 0x7f;  // a query, not a response
  EXPECT_FALSE(ParseMxAnswer(query, &exchangers));
}

TEST(MailExchangeTest, LookupOfANameWithoutRecordsEndsWithNone) {
  std::vector<LMailExchanger> exchangers;
  EXPECT_EQ(LookUpMailExchangers("", &exchangers, 1000), MxLookupResult::kNone);
  EXPECT_EQ(LookUpMailExchangers("no-such-domain.invalid", &exchangers, 10000), MxLookupResult::kNone);
  EXPECT_TRUE(exchangers.empty());
}

}  // namespace
}  // namespace aurivo
