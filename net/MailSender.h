// The send operation of the "이메일 전송" window: one message by one of the
// three routes the e-mail settings choose — the desktop's mail program, an
// SMTP server of the user's (falling back to direct delivery when that server
// cannot be reached and the settings allow it), or directly to each
// recipient's mail exchanger.
//
// Runs on the progress window's worker thread; the progress object is asked
// for the stop request between and inside the steps (at least every 200 ms)
// and shows the step texts. The result is 0 sent, 1 cancelled, 2 failed;
// a failure leaves exactly one message, for one message box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/SettingsStore.h"
#include "net/HttpProgress.h"
#include "net/MailMessage.h"
#include "net/SmtpClient.h"
#include "platform/MailExchange.h"

namespace aurivo {

namespace mail_text {
inline constexpr std::string_view kNoRecipients = "이메일 받는이로 목록에 나열된 수신자가 없습니다.";
inline constexpr std::string_view kCannotConnect = "이메일을 \"%s\"에 보낼 때 메일 서버 \"%s\"에 연결할 수 없습니다.";
inline constexpr std::string_view kMailProgramFailed =
    "MAPI로 이메일 전송을 하지 못했습니다. MAPI(예: 마이크로소프트 아웃룩)를 지원하는 이메일 응용 프로그램을 "
    "설치하셨고, 그 응용 프로그램에서 이메일 계정을 구성하셨는지를 확인하십시오.";
// Our own: an address that would not survive a header or an SMTP command.
inline constexpr std::string_view kBadAddress = "잘못된 이메일 주소: %s";
inline constexpr std::string_view kProgramLocalPart = "Aurivo";
}  // namespace mail_text

// The e-mail settings the send operation reads.
struct LMailSettings {
  bool useMapi = true;
  bool useSmtpHost = true;
  bool smtpDownSend = false;  // direct delivery when the SMTP server cannot be reached
  std::string smtpHost;       // "host" or "host:port"
  std::string userName;
  std::string password;
  std::string replyTo;
  bool useSsl = false;
};

// Reads the settings of section "Email" (the password through the protected store).
[[nodiscard]] LMailSettings LoadMailSettings(const LSettingsStore& store);

using LMxLookup = std::function<MxLookupResult(std::string_view domain, std::vector<LMailExchanger>* exchangers,
                                               int32_t ms, const LCancel& cancel)>;

// Ports, limits and the MX lookup: the defaults are the real ones; tests
// point them at local servers.
struct LMailNetwork {
  int32_t commandMs = 20000;      // every SMTP command, the connect and the lookups
  uint16_t submissionPort = 587;  // without a port in the host
  uint16_t fallbackPort = 25;     // tried without TLS when the submission port fails
  uint16_t implicitTlsPort = 465;
  uint16_t directPort = 25;       // mail exchangers
  int32_t mailProgramMs = 20000;  // waiting for xdg-email
  LMxLookup lookUpExchangers = LookUpMailExchangers;
  std::string greetingName;       // empty: the computer's host name
};

class LMailSender {
public:
  LMailSender(LMailSettings settings, LHttpProgress& progress, LMailNetwork network = {});

  [[nodiscard]] MailResult Send(const LMailMessage& message);
  // The failure's message (empty after success or cancel).
  [[nodiscard]] const std::string& Message() const { return message_; }
  // What happened, line by line (servers tried, commands sent), for the activity log.
  [[nodiscard]] const std::vector<std::string>& Log() const { return log_; }

private:
  MailResult SendWithProgram(const LMailMessage& message);
  MailResult SendThroughServer(const LMailMessage& message);
  MailResult SendDirect(const LMailMessage& message);
  MailResult Deliver(LSmtpSession& session, const LSmtpLogin& login, const LMailMessage& message,
                     const std::vector<std::string>& recipients);
  [[nodiscard]] std::string SenderFor(const std::vector<std::string>& recipients) const;
  [[nodiscard]] bool CheckMessage(const LMailMessage& message);
  MailResult Fail(std::string text);

  LMailSettings settings_;
  LHttpProgress& progress_;
  LMailNetwork network_;
  std::string message_;
  std::vector<std::string> log_;
};

}  // namespace aurivo
