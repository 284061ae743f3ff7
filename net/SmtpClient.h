// One SMTP conversation with one server (RFC 5321, RFC 3207 STARTTLS,
// RFC 8314 implicit TLS, AUTH LOGIN): connect, then deliver one message to
// its recipients. The e-mail sender (MailSender.h) picks the servers.
//
// Every wait is bounded by the command limit and watches the caller's stop
// request (at least every 200 ms). Runs on the calling (worker) thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/HttpProgress.h"
#include "net/MailMessage.h"
#include "net/SmtpReply.h"
#include "platform/Socket.h"
#include "platform/TlsStream.h"

namespace aurivo {

// The send operation's result, as the progress window returns it.
enum class MailResult : uint8_t { kSent = 0, kCancelled = 1, kFailed = 2 };

// The failure texts; "%s" and "%d" are filled in order.
namespace smtp_text {
inline constexpr std::string_view kNoResponse = "메일 서버 응답 없음: %s (%d)";
inline constexpr std::string_view kHeloRefused = "메일 호스트 서버 오류 (HELO 허용되지 않음): %d emailto: %s";
inline constexpr std::string_view kAuthRefused = "이메일 인증 사용자 이름 또는 암호가 허용되지 않음 (%d): %s";
inline constexpr std::string_view kMailFromRefused =
    "메일 호스트 서버 오류 (MAIL FROM은 허용되지 않음) 이메일 설정을 확인하세요. %s - (%d - %s)";
inline constexpr std::string_view kRcptRefused =
    "이메일을 보내는 중 오류 발생. 이메일 주소가 잘못되었거나 귀하의 SMTP 서버가 사용자 이름 또는 암호를 필요로 할 수 "
    "있습니다. 주소를 다시 확인하시고 이메일 설정을 보세요. (%d): %s";
inline constexpr std::string_view kDataRefused550 =
    "받는 사람의 이메일 서버는 이 방법으로 이메일 수신 할 수 없습니다. 이 주소로 이메일을 전송하려면 SMTP 계정을 "
    "사용하세요. emailto: %s mailhost: %s error: %s";
inline constexpr std::string_view kDataRefused =
    "메일 호스트 서버 오류 (데이터 종료 허용되지 않음) emailto: %s mailhost: %s error: %d";
// Our own texts for what the list above does not cover.
inline constexpr std::string_view kNoTlsForPassword =
    "메일 서버 \"%s\"가 보안 연결(SSL/TLS)을 제공하지 않습니다. 암호를 암호화되지 않은 연결로 보내지 않도록 전송을 "
    "중단했습니다.";
inline constexpr std::string_view kTlsFailed = "메일 서버 \"%s\"와 보안 연결(SSL/TLS)을 만들 수 없습니다: %s";
inline constexpr std::string_view kTimedOut = "메일 서버 \"%s\"가 %d초 안에 응답하지 않았습니다.";
inline constexpr std::string_view kConnectionLost = "메일 서버 \"%s\"와의 연결이 끊어졌습니다.";
inline constexpr std::string_view kBadReply = "메일 서버 \"%s\"의 응답을 읽을 수 없습니다.";
inline constexpr std::string_view kAttachmentUnreadable = "첨부 파일을 읽을 수 없습니다: %s";
}  // namespace smtp_text

// Fills "%s" and "%d" of `pattern` from `values` in order ("%%" is a percent sign).
[[nodiscard]] std::string FormatMailText(std::string_view pattern, const std::vector<std::string>& values);

// The progress texts of the "이메일 전송" window.
namespace mail_progress {
inline constexpr std::string_view kRecipients = "수신자:: %s";
inline constexpr std::string_view kPreparing = "메시지 준비중";
inline constexpr std::string_view kConnecting = "서버에 연결";
inline constexpr std::string_view kConnected = "서버에 연결됨";
inline constexpr std::string_view kSendingText = "메시지 텍스트 보내기";
inline constexpr std::string_view kSent = "이메일 전송됨";
inline constexpr std::string_view kMailProgram = "이메일 클라이언트를 준비합니다. 확인이 필요한지 체크하세요.";
}  // namespace mail_progress

struct LSmtpServer {
  std::string host;
  uint16_t port = 587;
  bool implicitTls = false;  // TLS from the first byte (port 465)
};

struct LSmtpLogin {
  std::string userName;  // empty: no authentication, HELO greeting
  std::string password;
  bool useSsl = false;   // STARTTLS when offered; a password is never sent without TLS
};

// What Deliver sends: the message with its envelope.
struct LSmtpEnvelope {
  std::string sender;                   // MAIL FROM and the From field
  std::vector<std::string> recipients;  // RCPT TO, each a valid address
  std::string recipientsText;           // for the failure texts
  const LMailMessage* message = nullptr;
};

enum class SmtpConnect : uint8_t { kConnected, kCancelled, kFailed };

class LSmtpSession {
public:
  // `greetingName` goes after EHLO/HELO.
  LSmtpSession(LHttpProgress& progress, int32_t commandMs, std::string greetingName);
  LSmtpSession(const LSmtpSession&) = delete;
  LSmtpSession& operator=(const LSmtpSession&) = delete;

  // Resolves and connects, with the TLS handshake for implicit TLS. On
  // kFailed, Error() says why (for the activity log; the caller words the
  // message).
  [[nodiscard]] SmtpConnect Connect(const LSmtpServer& server);
  // The conversation from the greeting to QUIT. kFailed leaves exactly one
  // message in Error().
  [[nodiscard]] MailResult Deliver(const LSmtpLogin& login, const LSmtpEnvelope& envelope);

  [[nodiscard]] const std::string& Error() const { return error_; }
  // Every command line sent, the AUTH credentials shown as "***", for tests
  // and the activity log.
  [[nodiscard]] const std::vector<std::string>& Commands() const { return commands_; }

private:
  enum class Io : uint8_t { kDone, kCancelled, kTimedOut, kClosed, kMalformed };

  Io Send(std::string_view bytes);
  Io Command(std::string_view line, LSmtpReply* reply, bool secret = false);
  Io Read(LSmtpReply* reply);
  Io ReadLine(std::string* line, std::chrono::steady_clock::time_point deadline);
  MailResult IoFailure(Io io);
  MailResult Fail(std::string text);
  MailResult SendContent(const LSmtpEnvelope& envelope);
  Io Greet(bool extended, LSmtpReply* reply);
  Io StartTls(LSmtpReply* reply, bool* started);

  LHttpProgress& progress_;
  LCancel cancel_;
  int32_t commandMs_;
  std::string greetingName_;
  LSmtpServer server_;
  LSocket socket_;
  LTlsStream tls_;
  std::string pending_;
  std::string error_;
  std::vector<std::string> commands_;
};

// The stop request of a progress display, for the socket layer.
[[nodiscard]] LCancel CancelOf(LHttpProgress& progress);

}  // namespace aurivo
