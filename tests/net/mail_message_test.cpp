// The e-mail's text side: address rules, the MIME pieces, SMTP replies and
// the mailto: link.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/MailAddress.h"
#include "net/MailMessage.h"
#include "net/SmtpReply.h"

namespace aurivo {
namespace {

struct AddressCase {
  std::string text;
  bool valid;
  size_t count;  // addresses read when valid
};

// ParseMailAddressList accepts or refuses the whole list at once, so one bad entry anywhere
// refuses it all. The cases probe the length limits, allowed characters, dot placement, separators
// and line breaks.
TEST(MailAddressTest, ListsFollowTheAddressRules) {
  // 64 characters is the longest local part the cases accept; the 65-character row just below is
  // refused.
  const std::string local64(64, 'a');
  const std::string label63(63, 'b');
  // Four 63-character labels joined by three dots give 63 * 4 + 3 = 255 characters, the longest
  // accepted domain. Adding "x" makes 256, which is refused.
  const std::string domain255 = label63 + "." + label63 + "." + label63 + "." + std::string(63, 'c');  // 255
  const std::vector<AddressCase> cases = {
      {"a@example.com", true, 1},
      {"a@example.com, b@example.org", true, 2},
      {" \ta@example.com\t ,  b@example.org ", true, 2},
      {"first.last+tag@sub.example.co.kr", true, 1},
      {"!#$%&'*+-/=?^_`{|}~@example.com", true, 1},
      {local64 + "@example.com", true, 1},
      {std::string(65, 'a') + "@example.com", false, 0},
      {"a@" + domain255, true, 1},
      {"a@" + domain255 + "x", false, 0},
      {"a@localhost", false, 0},           // no dot in the domain
      {".a@example.com", false, 0},        // local part starts with a dot
      {"a.@example.com", false, 0},        // ends with a dot
      {"a..b@example.com", false, 0},      // two dots in a row
      {"a@example..com", false, 0},
      {"a@-example.com", false, 0},        // domain must start with a letter or digit
      {"a@example.com-", false, 0},
      {"a@exa_mple.com", false, 0},
      {"a@@example.com", false, 0},
      {"a@b@example.com", false, 0},
      {"example.com", false, 0},
      {"@example.com", false, 0},
      {"a@", false, 0},
      {"", false, 0},
      {"a@example.com,", false, 0},        // an empty entry
      {"a@example.com,,b@example.org", false, 0},
      {"a b@example.com", false, 0},
      {"\"a\"@example.com", false, 0},
      {"a@example.com\r\nBcc: x@evil.example", false, 0},
      {"a@example.com>\r\nRCPT TO:<x@evil.example", false, 0},
      {"한글@example.com", false, 0},
      {"a@例え.jp", false, 0},
  };
  for (const AddressCase& c : cases) {
    std::vector<std::string> addresses;
    // Streaming the input text into the failure message names the case that failed.
    EXPECT_EQ(ParseMailAddressList(c.text, &addresses), c.valid) << c.text;
    // The address count is checked only for accepted lists; after a refusal the test makes no
    // claim about what the vector holds.
    if (c.valid) EXPECT_EQ(addresses.size(), c.count) << c.text;
  }
  // 64 + 1 + 255 = 320 characters, the longest single address that IsValidMailAddress accepts. One
  // more character pushes the domain to 256 and is refused.
  const std::string long320 = local64 + "@" + label63 + "." + label63 + "." + label63 + "." + std::string(63, 'c');
  EXPECT_EQ(long320.size(), 320u);
  EXPECT_TRUE(IsValidMailAddress(long320));
  EXPECT_FALSE(IsValidMailAddress(long320 + "d"));
  // MailDomain returns the text after the '@'.
  EXPECT_EQ(MailDomain("a@example.com"), "example.com");
}

TEST(MailMessageTest, Base64MatchesTheStandardVectorsAndJoinsAcrossChunks) {
  // RFC 4648 section 10.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  // Each plain text is encoded into an empty string, so the output must equal the vector exactly.
  // This covers 0, 1 and 2 leftover bytes and the padding each needs.
  for (const auto& [plain, encoded] : vectors) {
    std::string out;
    // AppendBase64 takes a span of bytes, so the string's characters are viewed as uint8_t.
    AppendBase64(std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), &out);
    EXPECT_EQ(out, encoded);
  }
  // A fixed seed makes the random bytes the same on every run.
  std::mt19937 random(7);
  // Ten full lines plus 13 spare bytes leave a short, padded last line. 13 = 4 * 3 + 1, so the
  // tail is four full groups and one "=="-padded group.
  std::vector<uint8_t> bytes(kBase64LineBytes * 10 + 13);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  std::string whole, pieces;
  AppendBase64Lines(bytes, &whole);
  // The split falls on a multiple of kBase64LineBytes. The second call must then continue line
  // breaking exactly where a single call would, so both outputs match.
  AppendBase64Lines(std::span(bytes).first(kBase64LineBytes * 4), &pieces);
  AppendBase64Lines(std::span(bytes).subspan(kBase64LineBytes * 4), &pieces);
  EXPECT_EQ(whole, pieces);
  size_t at = 0;
  // Each full line is 76 characters followed by CRLF, a stride of 78, so the break of line n sits
  // at 78n + 76.
  for (size_t line = 0; line < 10; ++line, at += 78) EXPECT_EQ(whole.substr(at + 76, 2), "\r\n");
  std::string decoded;
  // DecodeBase64 must accept the CRLF-broken text and return the original bytes.
  ASSERT_TRUE(DecodeBase64(whole, &decoded));
  EXPECT_EQ(decoded, std::string(bytes.begin(), bytes.end()));
}

TEST(MailMessageTest, SubjectIsPlainOnlyWhenPrintableAscii) {
  // Printable ASCII passes through as is. Anything else turns the whole subject into one utf-8 "q"
  // encoded word. In it, space, '?', '_', '=', CR, LF, tab and non-ASCII bytes become =XX in
  // upper-case hex, while ':' and '@' stay literal.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Recording of today", "Recording of today"},
      {"첨부", "=?utf-8?q?=EC=B2=A8=EB=B6=80?="},
      {"Aurivo  녹화", "=?utf-8?q?Aurivo=20=20=EB=85=B9=ED=99=94?="},
      {"a?b_c=d 한", "=?utf-8?q?a=3Fb=5Fc=3Dd=20=ED=95=9C?="},
      // A line break in a subject can never start a header line of its own.
      {"Hello\r\nBcc: x@evil.example", "=?utf-8?q?Hello=0D=0ABcc:=20x@evil.example?="},
      {"tab\there", "=?utf-8?q?tab=09here?="},
  };
  for (const auto& [subject, field] : cases) EXPECT_EQ(EncodeSubject(subject), field) << subject;
}

TEST(MailMessageTest, HeadHoldsTheFieldsInOrderAndNoInjectedLine) {
  // Two recipients check that To joins them with ", ".
  LMailMessage message = RecordingMessage({"a@example.com", "b@example.org"}, "/tmp/x.wav", "me@example.net");
  message.subject = "Hi\r\nBcc: x@evil.example";
  // A fixed date text and MailBoundary(42) make the head deterministic, so it can be compared
  // whole.
  const std::string head = ComposeMessageHead(message, "me@example.net", "Mon, 05 Feb 2024 13:04:05 +0900",
                                              MailBoundary(42));
  // The fields come in a fixed order, then the blank line that ends the header. After it comes the
  // first boundary line and the text/plain part holding mail_text::kBody; the attachment part
  // follows later.
  EXPECT_EQ(head,
            "MIME-Version: 1.0\r\nFrom: me@example.net\r\nTo: a@example.com, b@example.org\r\n"
            "Subject: =?utf-8?q?Hi=0D=0ABcc:=20x@evil.example?=\r\nDate: Mon, 05 Feb 2024 13:04:05 +0900\r\n"
            "X-Mailer: Aurivo\r\nContent-Type: multipart/mixed; boundary=gc0p4Jq0M2Yt08jU534c42\r\n\r\n"
            "--gc0p4Jq0M2Yt08jU534c42\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n" +
                std::string(mail_text::kBody) + "\r\n");
  // No line of the head may begin with the injected Bcc.
  EXPECT_EQ(head.find("\r\nBcc"), std::string::npos);
}

TEST(MailMessageTest, AttachmentNamesAreQuotedAndLineBreaksRefused) {
  struct Case {
    std::string path;
    bool ok;
    std::string quoted;
  };
  // Only the last path component is kept. A quote or backslash gets a backslash in front, and CR,
  // LF or tab refuses the name.
  const std::vector<Case> cases = {
      {"/rec/2024-02-05 Radio.wav", true, "2024-02-05 Radio.wav"},
      {"/rec/방송 녹음.mp3", true, "방송 녹음.mp3"},
      {"/rec/say \"hi\".wav", true, "say \\\"hi\\\".wav"},
      {"/rec/back\\slash.wav", true, "back\\\\slash.wav"},
      {"/rec/evil\r\nBcc: x@evil.example.wav", false, ""},
      {"/rec/evil\n.wav", false, ""},
      {"/rec/tab\t.wav", false, ""},
  };
  for (const Case& c : cases) {
    std::string quoted;
    EXPECT_EQ(QuotedFileName(c.path, &quoted), c.ok) << c.path;
    if (c.ok) EXPECT_EQ(quoted, c.quoted);
  }
  // The extension is matched without regard to case, and unknown extensions fall back to
  // application/octet-stream.
  EXPECT_EQ(AttachmentContentType("/a/b.WAV"), "audio/wav");
  EXPECT_EQ(AttachmentContentType("/a/b.mp3"), "audio/mpeg");
  EXPECT_EQ(AttachmentContentType("/a/b.gsm"), "application/octet-stream");
  // The part opens with CRLF so the preceding content ends its line before the delimiter. The
  // quoted name appears in both the name and filename parameters.
  EXPECT_EQ(ComposeAttachmentHead("/a/b.wav", "b.wav", "B"),
            "\r\n--B\r\nContent-Type: audio/wav; name=\"b.wav\"\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"b.wav\"\r\n\r\n");
  EXPECT_EQ(ComposeMessageTail("B"), "\r\n--B--\r\n");
}

TEST(MailMessageTest, DateTextAndDotStuffing) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0. tm_wday is set by hand because nothing here
  // normalizes the struct.
  local.tm_year = 124;
  local.tm_mon = 1;
  local.tm_mday = 5;
  local.tm_wday = 1;
  local.tm_hour = 13;
  local.tm_min = 4;
  local.tm_sec = 5;
  // The offset is in seconds east of UTC: 9 * 3600 = 32400 becomes "+0900".
  EXPECT_EQ(MailDateText(local, 9 * 3600), "Mon, 05 Feb 2024 13:04:05 +0900");
  // -(3 * 3600 + 30 * 60) = -12600 becomes "-0330", which shows the minutes are kept.
  EXPECT_EQ(MailDateText(local, -(3 * 3600 + 30 * 60)), "Mon, 05 Feb 2024 13:04:05 -0330");
  // Every line that starts with a dot gains one more, including the lone "." line.
  EXPECT_EQ(DotStuff(".a\r\nb\r\n..c\r\n.\r\n"), "..a\r\nb\r\n...c\r\n..\r\n");
  // With false as the second argument the text comes back unchanged.
  EXPECT_EQ(DotStuff(".a", false), ".a");
}

TEST(MailMessageTest, MailtoLinkEncodesAndIsCut) {
  // Recipients are joined by ',' with '@' percent-encoded. Space becomes %20, and UTF-8 bytes
  // become upper-case %XX.
  EXPECT_EQ(MailtoLink({"a@example.com", "b@example.org"}, "Hi there", "첨부"),
            "mailto:a%40example.com,b%40example.org?subject=Hi%20there&body=%EC%B2%A8%EB%B6%80");
  // An empty subject is left out entirely, and '&' in the body is escaped so it cannot start a new
  // parameter.
  EXPECT_EQ(MailtoLink({"a@example.com"}, "", "x&y"), "mailto:a%40example.com?body=x%26y");
  EXPECT_EQ(MailtoLink({"a@example.com"}, "", ""), "mailto:a%40example.com");
  // Each newline becomes the three characters "%0A", which overflow kMailtoMaxLength. Pads of 0, 1
  // and 2 move the cut across all three positions of an escape.
  for (size_t pad = 0; pad < 3; ++pad) {
    const std::string link = MailtoLink({"a@example.com"}, std::string(pad, 'x'), std::string(1000, '\n'));
    EXPECT_LE(link.size(), kMailtoMaxLength);
    // The cut drops at most a partial escape of two characters, never leaving a dangling "%" or
    // "%0".
    EXPECT_GE(link.size(), kMailtoMaxLength - 2);
    EXPECT_NE(link.back(), '%');
    EXPECT_NE(link[link.size() - 2], '%');
  }
}

// Lines are fed one at a time to AddSmtpReplyLine. "NNN-" continues a reply and "NNN " or a bare
// "NNN" ends it. Every line must repeat the same three-digit code, within the line and line-count
// limits.
TEST(SmtpReplyTest, LinesMakeRepliesOrAreRefused) {
  struct Case {
    std::vector<std::string> lines;
    bool ok;
    int code;
    bool offersStartTls;
  };
  // Offers matches a whole keyword without regard to case, so "starttls" counts and "STARTTLSX"
  // does not. Codes below 100, a '+' separator, a changed code and an overlong line are all
  // refused.
  const std::vector<Case> cases = {
      {{"220 ready"}, true, 220, false},
      {{"250"}, true, 250, false},
      {{"250-host", "250-STARTTLS", "250 AUTH LOGIN PLAIN"}, true, 250, true},
      {{"250-host", "250-starttls", "250 SIZE 10"}, true, 250, true},
      {{"250-host", "250-STARTTLSX", "250 SIZE 10"}, true, 250, false},
      {{"250-host", "251 mixed"}, false, 0, false},
      {{"25"}, false, 0, false},
      {{"abc ready"}, false, 0, false},
      {{"250+x"}, false, 0, false},
      {{"099 low"}, false, 0, false},
      {{"250 " + std::string(kSmtpMaxLineBytes, 'x')}, false, 0, false},
  };
  for (const Case& c : cases) {
    LSmtpReply reply;
    // Starting at kMalformed means a case only passes once a line actually returns kLast.
    SmtpLine last = SmtpLine::kMalformed;
    for (const std::string& line : c.lines) {
      last = AddSmtpReplyLine(line, &reply);
      // Feeding stops at the first malformed line, since the reply cannot recover.
      if (last == SmtpLine::kMalformed) break;
    }
    EXPECT_EQ(last == SmtpLine::kLast, c.ok) << c.lines.front();
    if (c.ok) {
      EXPECT_EQ(reply.code, c.code);
      EXPECT_EQ(reply.Offers("STARTTLS"), c.offersStartTls) << c.lines[1 % c.lines.size()];
    }
  }
  LSmtpReply endless;
  // kSmtpMaxReplyLines continuation lines are accepted.
  for (size_t i = 0; i < kSmtpMaxReplyLines; ++i) ASSERT_EQ(AddSmtpReplyLine("250-x", &endless), SmtpLine::kMore);
  // The next line is refused even though it would end the reply, because it goes over the line
  // cap.
  EXPECT_EQ(AddSmtpReplyLine("250 x", &endless), SmtpLine::kMalformed);
}

}  // namespace
}  // namespace aurivo
