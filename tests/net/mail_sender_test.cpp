// The send operation against real SMTP servers on 127.0.0.1 (aiosmtpd, and a
// scripted one of ours that misbehaves at a chosen step).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/MailSender.h"
#include "platform/Process.h"
#include "support/HttpFakes.h"
#include "support/SmtpFakes.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;

// Progress sink that records every text in order and the last fraction. cancelled is atomic
// because another thread sets it while Send polls IsCancelled.
class RecordingProgress final : public LHttpProgress {
public:
  bool IsCancelled() override { return cancelled.load(); }
  // The second argument is ignored; only the order of texts is checked.
  void SetText(const std::string& text, bool) override { texts.push_back(text); }
  void SetProgress(double fraction) override { last = fraction; }
  std::atomic<bool> cancelled{false};
  std::vector<std::string> texts;
  double last = 0;
};

// A function-local static builds the certificates once per process and shares them across all
// tests.
test::TestCertificates& Certificates() {
  static test::TestCertificates certificates;
  return certificates;
}

class MailSenderTest : public ::testing::Test {
protected:
  // SetUp asserts the certificates built and trusts them so the client can verify the fake
  // servers' TLS. It then writes a recording whose name has spaces and Hangul, exercising filename
  // quoting in the message.
  void SetUp() override {
    ASSERT_TRUE(Certificates().Ok());
    Certificates().Trust();
    std::mt19937 random(11);
    recording_ = dir_.File("2024-02-05 방송 녹음.wav");
    std::ofstream out(recording_, std::ios::binary);
    // 300 * 1024 + 7 = 307207 bytes. 307207 mod 3 = 1, so the attachment's base64 ends with "=="
    // across many lines.
    for (size_t i = 0; i < 300 * 1024 + 7; ++i) out.put(static_cast<char>(random()));
  }

  // The host carries an explicit port. "user"/"secret" match the fake's "--auth user:secret", and
  // useSsl demands TLS before the password is sent.
  LMailSettings Smtp(int port, bool useSsl) const {
    LMailSettings settings;
    settings.useMapi = false;
    settings.useSmtpHost = true;
    settings.smtpHost = "127.0.0.1:" + std::to_string(port);
    settings.userName = "user";
    settings.password = "secret";
    settings.replyTo = "me@example.net";
    settings.useSsl = useSsl;
    return settings;
  }

  LMailMessage Message() const { return RecordingMessage({"you@example.com"}, recording_, "me@example.net"); }

  // Parses the received message with Python's email package: subject,
  // recipients, attachment name and type; the attachment's bytes to a file.
  std::string ParseBack(const std::string& eml, const std::string& attachmentOut) const {
    // The script and its output live in the temp dir, and every path is single-quoted because the
    // recording's name has spaces.
    const std::string script = dir_.File("parse.py");
    // One line of fields separated by " | " is printed. The attachment goes to its own file so it
    // can be compared byte for byte.
    std::ofstream(script) << "import email, email.policy, sys\n"
                             "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                             "parts = [p for p in m.iter_attachments()]\n"
                             "open(sys.argv[2], 'wb').write(parts[0].get_content())\n"
                             "print(m['Subject'], '|', m['To'], '|', m['From'], '|', parts[0].get_filename(), '|',"
                             " parts[0].get_content_type(), '|', m.get_body().get_content().strip(), '|', len(parts))\n";
    const std::string out = dir_.File("parse.out");
    // stderr goes to the same file. A non-zero exit returns "parse failed", which matches no
    // expected line.
    if (test::RunCommand("/usr/bin/python3 '" + script + "' '" + eml + "' '" + attachmentOut + "' > '" + out + "' 2>&1") != 0) {
      return "parse failed";
    }
    std::ifstream in(out);
    std::stringstream text;
    // print adds a trailing newline, which the expected text includes.
    text << in.rdbuf();
    return text.str();
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static bool Contains(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
      // rfind(prefix, 0) only finds a match that starts at position 0, so this is a prefix test.
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  test::TempDir dir_;
  std::string recording_;
};

struct SecureCase {
  const char* name;
  // An empty mode string means a plain connection; *c.mode tests for it below.
  const char* mode;  // "" plain, "--starttls", "--implicit"
  bool useSsl;
};

TEST_F(MailSenderTest, DeliversTheRecordingByteIdenticalOverEachConnectionKind) {
  const auto identity = Certificates().Server("good");
  for (const SecureCase& c : {SecureCase{"plain", "", false}, SecureCase{"starttls", "--starttls", true},
                              SecureCase{"implicit", "--implicit", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"real", "--auth", "user:secret"};
    // Both TLS modes pass the mode flag followed by the certificate and key paths.
    if (*c.mode) arguments.insert(arguments.end(), {c.mode, identity.certificate, identity.key});
    // aiosmtpd cannot tell an implicit-TLS socket from a plain one, so only the
    // STARTTLS server can insist on TLS before AUTH.
    if (std::string(c.mode) == "--starttls") arguments.push_back("--no-auth-over-plain");
    test::SmtpFake server(arguments);
    // A port of 0 or below means the fake did not start, and its output is printed to show why.
    ASSERT_GT(server.Port(), 0) << server.Output();
    RecordingProgress progress;
    LMailNetwork network;
    // Setting implicitTlsPort to the server's port makes the client start TLS on the very first
    // byte there.
    if (std::string(c.mode) == "--implicit") network.implicitTlsPort = static_cast<uint16_t>(server.Port());
    LMailSender sender(Smtp(server.Port(), c.useSsl), progress, network);
    // Success must leave Message() empty.
    ASSERT_EQ(sender.Send(Message()), MailResult::kSent) << sender.Message();
    EXPECT_TRUE(sender.Message().empty());

    const std::vector<std::string> commands = server.Commands();
    EXPECT_TRUE(Contains(commands, "EHLO ")) << ::testing::PrintToString(commands);
    // "[auth LOGIN ok]" is the fake's log entry for a completed LOGIN.
    EXPECT_TRUE(Contains(commands, "[auth LOGIN ok]")) << ::testing::PrintToString(commands);
    // STARTTLS is sent only when the server runs in STARTTLS mode.
    EXPECT_EQ(Contains(commands, "STARTTLS"), std::string(c.mode) == "--starttls");
    ASSERT_EQ(server.Messages().size(), 1u);
    const std::string attachment = dir_.File(std::string(c.name) + ".out");
    const std::string parsed = ParseBack(server.Messages()[0], attachment);
    // The parsed line checks subject, To, From, the non-ASCII filename, the content type, the body
    // and exactly one attachment.
    EXPECT_EQ(parsed, std::string(mail_text::kSubject) + " | you@example.com | me@example.net | 2024-02-05 방송 녹음.wav | "
                          "audio/wav | " + std::string(mail_text::kBody) + " | 1\n");
    // The attachment must come back byte-identical, so no encoding step changes the bytes.
    EXPECT_EQ(Read(attachment), Read(recording_));

    // Exactly these texts, in this order, with none extra.
    const std::vector<std::string> expectedTexts = {"수신자:: you@example.com", "메시지 준비중", "서버에 연결",
                                                    "서버에 연결됨", "메시지 텍스트 보내기", "이메일 전송됨"};
    EXPECT_EQ(progress.texts, expectedTexts);
    // The last progress value reported is 0.95, not 1.
    EXPECT_DOUBLE_EQ(progress.last, 0.95);
  }
}

TEST_F(MailSenderTest, PasswordNeverCrossesAConnectionWithoutTls) {
  // The server offers AUTH in the clear but no STARTTLS; with "UseSSL" on
  // the client stops before AUTH.
  test::SmtpFake server({"real", "--auth", "user:secret"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  RecordingProgress progress;
  // The default network settings apply here.
  LMailSender sender(Smtp(server.Port(), true), progress);
  EXPECT_EQ(sender.Send(Message()), MailResult::kFailed);
  // The error names the host without the port.
  EXPECT_EQ(sender.Message(), FormatMailText(smtp_text::kNoTlsForPassword, {"127.0.0.1"}));
  // Neither the AUTH command nor the password in base64 may appear in any logged line.
  for (const std::string& line : server.Commands()) {
    EXPECT_EQ(line.find("AUTH"), std::string::npos) << line;
    EXPECT_EQ(line.find("c2VjcmV0"), std::string::npos) << line;  // "secret" in base64
  }
  EXPECT_TRUE(server.Messages().empty());
}

struct FaultCase {
  std::vector<std::string> fault;
  // Send must produce this exact text in Message().
  std::string message;  // the one message expected
};

TEST_F(MailSenderTest, EachRefusedOrBrokenStepEndsWithOneMessage) {
  // The per-command limit is cut to 1.5 s so each hang case ends quickly. The timed-out texts then
  // carry "1".
  constexpr int32_t kLimitMs = 1500;
  const std::string to = "you@example.com";
  // "--fail step:code" makes the scripted server answer that step with the code. "--close" drops
  // the connection and "--hang" stops answering. A 550 at END selects kDataRefused550 with the
  // server's text, while 451 selects kDataRefused with the code.
  const std::vector<FaultCase> cases = {
      {{"--fail", "greeting:554"}, "메일 서버 응답 없음: 127.0.0.1 (554)"},
      {{"--fail", "EHLO:554"}, "메일 호스트 서버 오류 (HELO 허용되지 않음): 554 emailto: " + to},
      {{"--fail", "AUTH:504"}, "이메일 인증 사용자 이름 또는 암호가 허용되지 않음 (504): fault at AUTH"},
      {{"--fail", "PASS:535"}, "이메일 인증 사용자 이름 또는 암호가 허용되지 않음 (535): fault at PASS"},
      {{"--fail", "MAIL:553"},
       "메일 호스트 서버 오류 (MAIL FROM은 허용되지 않음) 이메일 설정을 확인하세요. me@example.net - (553 - fault at MAIL)"},
      {{"--fail", "RCPT:550"}, FormatMailText(smtp_text::kRcptRefused, {"550", to})},
      {{"--fail", "DATA:554"}, FormatMailText(smtp_text::kDataRefused, {to, "127.0.0.1", "554"})},
      {{"--fail", "END:550"}, FormatMailText(smtp_text::kDataRefused550, {to, "127.0.0.1", "fault at END"})},
      {{"--fail", "END:451"}, FormatMailText(smtp_text::kDataRefused, {to, "127.0.0.1", "451"})},
      {{"--close", "CONTENT"}, FormatMailText(smtp_text::kConnectionLost, {"127.0.0.1"})},
      {{"--close", "RCPT"}, FormatMailText(smtp_text::kConnectionLost, {"127.0.0.1"})},
      {{"--hang", "greeting"}, FormatMailText(smtp_text::kTimedOut, {"127.0.0.1", "1"})},
      {{"--hang", "MAIL"}, FormatMailText(smtp_text::kTimedOut, {"127.0.0.1", "1"})},
      {{"--hang", "END"}, FormatMailText(smtp_text::kTimedOut, {"127.0.0.1", "1"})},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fault[0] + " " + c.fault[1]);
    std::vector<std::string> arguments = {"scripted"};
    // The server mode comes first, then the fault flags.
    arguments.insert(arguments.end(), c.fault.begin(), c.fault.end());
    test::SmtpFake server(arguments);
    ASSERT_GT(server.Port(), 0) << server.Output();
    RecordingProgress progress;
    LMailNetwork network;
    network.commandMs = kLimitMs;
    LMailSender sender(Smtp(server.Port(), false), progress, network);
    const auto start = Clock::now();
    EXPECT_EQ(sender.Send(Message()), MailResult::kFailed);
    // Bounded by the limit of the one step that hangs (generous slack for sanitizers).
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLimitMs + 4000));
    EXPECT_EQ(sender.Message(), c.message);
    // Failure must never end on the success text.
    EXPECT_NE(progress.texts.back(), "이메일 전송됨");
  }
}

TEST_F(MailSenderTest, CancelEndsAHangingStepPromptly) {
  // The steps range from the greeting to the end of the data.
  for (const std::string step : {"greeting", "MAIL", "CONTENT", "END"}) {
    SCOPED_TRACE(step);
    test::SmtpFake server({"scripted", "--hang", step});
    ASSERT_GT(server.Port(), 0);
    RecordingProgress progress;
    LMailSender sender(Smtp(server.Port(), false), progress);  // the real 20 s limit
    Clock::time_point cancelledAt;
    // The thread raises the flag after 700 ms and notes the time just before doing so.
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      cancelledAt = Clock::now();
      progress.cancelled = true;
    });
    const MailResult result = sender.Send(Message());
    const auto ended = Clock::now();
    // join comes before any check, so cancelledAt is read only after the thread that wrote it has
    // finished.
    canceller.join();
    EXPECT_EQ(result, MailResult::kCancelled);
    // A cancelled send leaves Message() empty, unlike a failure.
    EXPECT_TRUE(sender.Message().empty());
    // 200 ms wait steps; the slack is for sanitizer builds on a busy machine.
    EXPECT_LT(ended - cancelledAt, std::chrono::milliseconds(1000));
  }
}

TEST_F(MailSenderTest, UserTextThatWouldInjectAHeaderLineIsRefusedBeforeConnecting) {
  // One server serves every case. Its empty command log at the end shows that none of the refused
  // cases connected.
  test::SmtpFake server({"real"});
  ASSERT_GT(server.Port(), 0);
  // The attachment's file name itself carries CRLF and a header line; it holds "data".
  const std::string evilFile = dir_.File("x\r\nBcc: spy@evil.example.wav");
  std::ofstream(evilFile) << "data";
  struct Case {
    std::vector<std::string> recipients;
    std::string replyTo;
    std::string attachment;
  };
  // The cases are CRLF in a recipient, an angle bracket followed by an SMTP command, CRLF in the
  // reply address, the file above, and no recipients at all. Each must fail with a message.
  const std::vector<Case> cases = {
      {{"you@example.com\r\nBcc: spy@evil.example"}, "me@example.net", recording_},
      {{"you@example.com>\r\nRCPT TO:<spy@evil.example"}, "me@example.net", recording_},
      {{"you@example.com"}, "me@example.net\r\nBcc: spy@evil.example", recording_},
      {{"you@example.com"}, "me@example.net", evilFile},
      {{}, "me@example.net", recording_},
  };
  for (const Case& c : cases) {
    RecordingProgress progress;
    LMailSettings settings = Smtp(server.Port(), false);
    // With no user name the client sends HELO and skips AUTH.
    settings.userName.clear();
    settings.replyTo = c.replyTo;
    LMailSender sender(settings, progress);
    // The reply address is given to both the settings and the message, so either field could carry
    // the line break.
    LMailMessage message = RecordingMessage(c.recipients, c.attachment, c.replyTo);
    EXPECT_EQ(sender.Send(message), MailResult::kFailed);
    EXPECT_FALSE(sender.Message().empty());
  }
  EXPECT_TRUE(server.Commands().empty());
  // A subject with a line break is encoded whole and arrives as one field.
  RecordingProgress progress;
  LMailSettings settings = Smtp(server.Port(), false);
  settings.userName.clear();
  LMailSender sender(settings, progress);
  LMailMessage message = Message();
  message.subject = "Hi\r\nBcc: spy@evil.example";
  // The same subject that would add a header line is sent successfully, because encoding keeps it
  // inside Subject.
  ASSERT_EQ(sender.Send(message), MailResult::kSent) << sender.Message();
  ASSERT_EQ(server.Messages().size(), 1u);
  // Messages() holds file paths, read here as raw bytes.
  const std::string raw = Read(server.Messages()[0]);
  // No line of the raw message may begin with Bcc.
  EXPECT_EQ(raw.find("\nBcc:"), std::string::npos);
  EXPECT_TRUE(Contains(server.Commands(), "HELO "));  // no user name: HELO, no AUTH
  EXPECT_FALSE(Contains(server.Commands(), "AUTH"));
}

TEST_F(MailSenderTest, DirectRouteAndFallbacksReachTheLocalExchanger) {
  test::SmtpFake exchanger({"real"});
  ASSERT_GT(exchanger.Port(), 0);
  std::vector<std::string> domainsAsked;
  LMailNetwork network;
  // directPort is where each exchanger is contacted on the direct route, here the local fake.
  network.directPort = static_cast<uint16_t>(exchanger.Port());
  network.commandMs = 3000;
  // The lookup stub records each domain it is asked about and answers with one exchanger entry on
  // 127.0.0.1.
  network.lookUpExchangers = [&](std::string_view domain, std::vector<LMailExchanger>* out, int32_t, const LCancel&) {
    domainsAsked.emplace_back(domain);
    *out = {{10, "127.0.0.1"}};
    return MxLookupResult::kFound;
  };
  // A port where nothing listens: the SMTP server "cannot be reached".
  const std::string closedHost = "127.0.0.1:1";

  struct Case {
    const char* name;
    bool useSmtpHost;
    bool smtpDownSend;
    std::string host;
    MailResult result;
  };
  const std::vector<Case> cases = {
      {"direct", false, false, "", MailResult::kSent},
      {"server down, direct allowed", true, true, closedHost, MailResult::kSent},
      {"server down, direct not allowed", true, false, closedHost, MailResult::kFailed},
  };
  // delivered counts the messages the exchanger should hold after all cases.
  size_t delivered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domainsAsked.clear();
    RecordingProgress progress;
    // The port passed here does not matter, since smtpHost is overwritten below.
    LMailSettings settings = Smtp(0, false);
    settings.useSmtpHost = c.useSmtpHost;
    // smtpDownSend lets the sender fall back to the direct route when the configured host cannot
    // be reached.
    settings.smtpDownSend = c.smtpDownSend;
    settings.smtpHost = c.host;
    settings.replyTo.clear();  // the sender becomes Aurivo@<recipient's domain>
    LMailSender sender(settings, progress, network);
    // The recipients are on two domains, so the direct route looks each one up, in order, and
    // sends one message each.
    LMailMessage message = RecordingMessage({"you@example.com", "them@example.org"}, recording_, "");
    EXPECT_EQ(sender.Send(message), c.result) << sender.Message();
    if (c.result == MailResult::kSent) {
      delivered += 2;  // one message per recipient
      EXPECT_EQ(domainsAsked, (std::vector<std::string>{"example.com", "example.org"}));
    } else {
      // The failure text names both recipients, joined by ", ", and the host with its port.
      EXPECT_EQ(sender.Message(), FormatMailText(mail_text::kCannotConnect,
                                                 {"you@example.com, them@example.org", closedHost}));
    }
  }
  // Two sent cases at two messages each give 4.
  EXPECT_EQ(exchanger.Messages().size(), delivered);
  // With no reply address, the sender is Aurivo@ plus the first recipient's domain.
  EXPECT_TRUE(Contains(exchanger.Commands(), "MAIL FROM:<Aurivo@example.com>"));
  EXPECT_TRUE(Contains(exchanger.Commands(), "RCPT TO:<them@example.org>"));
}

TEST_F(MailSenderTest, SubmissionPortFallsBackToThePlainPort) {
  test::SmtpFake server({"real", "--auth", "user:secret"});
  ASSERT_GT(server.Port(), 0);
  LMailNetwork network;
  // Port 1 has no listener, so the submission attempt fails and the client must move on to
  // fallbackPort.
  network.submissionPort = 1;  // nothing listens there
  network.fallbackPort = static_cast<uint16_t>(server.Port());
  RecordingProgress progress;
  LMailSettings settings = Smtp(0, false);
  settings.smtpHost = "127.0.0.1";  // no port: the submission port first
  LMailSender sender(settings, progress, network);
  EXPECT_EQ(sender.Send(Message()), MailResult::kSent) << sender.Message();
  EXPECT_EQ(server.Messages().size(), 1u);
}

}  // namespace
}  // namespace aurivo
