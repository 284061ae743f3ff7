/*
 * Loads the e-mail settings and sends one message by the route they pick: the desktop mail program
 * when useMapi is set, otherwise the user's SMTP server or direct delivery to each recipient's
 * mail exchangers. Send runs the checks and chooses the route. The SMTP routes build LSmtpSession
 * objects and hand them to Deliver, which copies each session's command lines into the log. Every
 * failure goes through Fail, which sets the one text Message() returns and also appends it to the
 * log.
 */
#include "net/MailSender.h"

#include "app/core/SettingsKeys.h"
#include "net/MailAddress.h"
#include "platform/File.h"
#include "platform/MailProgram.h"

namespace aurivo {

// Each key is read through Get, and only the password is unwrapped with value_or, so a missing
// stored password becomes an empty string.
LMailSettings LoadMailSettings(const LSettingsStore& store) {
  LMailSettings settings;
  settings.useMapi = Get(store, settings::kUseMapi);
  settings.useSmtpHost = Get(store, settings::kUseSmtpHost);
  settings.smtpDownSend = Get(store, settings::kSmtpDownSend);
  settings.smtpHost = Get(store, settings::kMailSmtpHost);
  settings.userName = Get(store, settings::kSmtpUserName);
  settings.password = Get(store, settings::kSmtpPassword).value_or("");
  settings.replyTo = Get(store, settings::kReplyToEmail);
  settings.useSsl = Get(store, settings::kUseSsl);
  return settings;
}

LMailSender::LMailSender(LMailSettings settings, LHttpProgress& progress, LMailNetwork network)
    : settings_(std::move(settings)), progress_(progress), network_(std::move(network)) {
  // An empty greeting name becomes the local host name, and an empty lookup function becomes
  // LookUpMailExchangers. A caller's LMailNetwork with these left blank therefore still works.
  if (network_.greetingName.empty()) network_.greetingName = LocalMailHostName();
  if (!network_.lookUpExchangers) network_.lookUpExchangers = LookUpMailExchangers;
}

// Keeps the text both as the result message and as a log line, and always returns kFailed so
// callers can return it directly.
MailResult LMailSender::Fail(std::string text) {
  message_ = std::move(text);
  log_.push_back(message_);
  return MailResult::kFailed;
}

MailResult LMailSender::Send(const LMailMessage& message) {
  // Only the message is reset; the log keeps growing across calls on the same sender.
  message_.clear();
  progress_.SetText(FormatMailText(mail_progress::kRecipients, {JoinRecipients(message.recipients)}), false);
  progress_.SetText(std::string(mail_progress::kPreparing), false);
  if (progress_.IsCancelled()) return MailResult::kCancelled;
  // The mail program route is taken before the recipient and address checks, so it runs even with
  // an empty recipient list.
  if (settings_.useMapi) return SendWithProgram(message);
  if (message.recipients.empty()) return Fail(std::string(mail_text::kNoRecipients));
  if (!CheckMessage(message)) return MailResult::kFailed;
  return settings_.useSmtpHost ? SendThroughServer(message) : SendDirect(message);
}

// Everything user-typed that goes into a header or a command is checked
// before any connection: addresses by the address rules (no line break, no
// angle bracket can pass them), attachments readable and nameable.
bool LMailSender::CheckMessage(const LMailMessage& message) {
  for (const std::string& recipient : message.recipients) {
    if (!IsValidMailAddress(recipient)) {
      Fail(FormatMailText(mail_text::kBadAddress, {recipient}));
      return false;
    }
  }
  if (!settings_.replyTo.empty() && !IsValidMailAddress(settings_.replyTo)) {
    Fail(FormatMailText(mail_text::kBadAddress, {settings_.replyTo}));
    return false;
  }
  for (const std::string& path : message.attachments) {
    std::string quoted;
    LFile file;
    // The quoted name is built only to prove it can be, and the file is opened only to prove it is
    // readable; SendContent opens and quotes each attachment again when sending.
    if (!QuotedFileName(path, &quoted) || !file.Open(path, LFileMode::kRead)) {
      Fail(FormatMailText(smtp_text::kAttachmentUnreadable, {path}));
      return false;
    }
  }
  return true;
}

MailResult LMailSender::SendWithProgram(const LMailMessage& message) {
  progress_.SetText(std::string(mail_progress::kMailProgram), false);
  const LMailDraft draft{message.recipients, message.subject, message.body, message.attachments};
  const MailProgramResult result = SendWithMailProgram(draft, network_.mailProgramMs, CancelOf(progress_));
  if (result == MailProgramResult::kHandedOver) return MailResult::kSent;
  if (result == MailProgramResult::kCancelled) return MailResult::kCancelled;
  // A link cannot carry files, so with attachments the program's failure is the result.
  if (!message.attachments.empty()) return Fail(std::string(mail_text::kMailProgramFailed));
  // Without attachments a mailto: link carries everything the message has.
  [[maybe_unused]] const bool opened = OpenMailtoLink(MailtoLink(message.recipients, message.subject, message.body));
  return MailResult::kSent;
}

std::string LMailSender::SenderFor(const std::vector<std::string>& recipients) const {
  // The reply-to address wins. Otherwise the program's local part is joined to the domain of the
  // first recipient, and an empty list leaves nothing after the @.
  if (!settings_.replyTo.empty()) return settings_.replyTo;
  return std::string(mail_text::kProgramLocalPart) + "@" +
         std::string(recipients.empty() ? std::string_view{} : MailDomain(recipients.front()));
}

MailResult LMailSender::Deliver(LSmtpSession& session, const LSmtpLogin& login, const LMailMessage& message,
                                const std::vector<std::string>& recipients) {
  LSmtpEnvelope envelope;
  envelope.sender = SenderFor(recipients);
  envelope.recipients = recipients;
  envelope.recipientsText = JoinRecipients(recipients);
  envelope.message = &message;
  const MailResult result = session.Deliver(login, envelope);
  // The session's command lines are copied whether or not delivery worked, so the log shows how
  // far the conversation got.
  log_.insert(log_.end(), session.Commands().begin(), session.Commands().end());
  // Only kFailed takes over the session's error; kCancelled passes through without a message.
  if (result == MailResult::kFailed) return Fail(session.Error());
  return result;
}

MailResult LMailSender::SendThroughServer(const LMailMessage& message) {
  LSmtpServer server;
  // A host without a port gets the submission port. For example, "smtp.example.org" connects to
  // 587 without implicit TLS, while "smtp.example.org:465" starts TLS at connect because that port
  // equals implicitTlsPort.
  bool usable = !settings_.smtpHost.empty() &&
                SplitHostPort(settings_.smtpHost, network_.submissionPort, &server.host, &server.port);
  server.implicitTls = server.port == network_.implicitTlsPort;
  LSmtpSession session(progress_, network_.commandMs, network_.greetingName);
  progress_.SetText(std::string(mail_progress::kConnecting), false);
  SmtpConnect connected = SmtpConnect::kFailed;
  if (usable) {
    connected = session.Connect(server);
    log_.push_back("SMTP " + server.host + ":" + std::to_string(server.port) + " " + session.Error());
    // Only a failure on the submission port is retried, on the fallback port and without implicit
    // TLS; an explicit port such as 465 gets no second try.
    if (connected == SmtpConnect::kFailed && server.port == network_.submissionPort) {
      server.port = network_.fallbackPort;
      server.implicitTls = false;
      connected = session.Connect(server);
      log_.push_back("SMTP " + server.host + ":" + std::to_string(server.port) + " " + session.Error());
    }
  }
  if (connected == SmtpConnect::kCancelled) return MailResult::kCancelled;
  if (connected == SmtpConnect::kFailed) {
    // An empty or unparsable host also lands here, since connected stays kFailed when usable is
    // false.
    if (settings_.smtpDownSend) return SendDirect(message);
    return Fail(FormatMailText(mail_text::kCannotConnect, {JoinRecipients(message.recipients), settings_.smtpHost}));
  }
  const LSmtpLogin login{settings_.userName, settings_.password, settings_.useSsl};
  return Deliver(session, login, message, message.recipients);
}

MailResult LMailSender::SendDirect(const LMailMessage& message) {
  // Each recipient gets its own lookup, session and delivery, in list order. The first result
  // other than kSent stops the loop, and earlier recipients have already been delivered by then.
  for (const std::string& recipient : message.recipients) {
    const std::string domain(MailDomain(recipient));
    std::vector<LMailExchanger> exchangers;
    const MxLookupResult found =
        network_.lookUpExchangers(domain, &exchangers, network_.commandMs, CancelOf(progress_));
    if (found == MxLookupResult::kCancelled) return MailResult::kCancelled;
    // A domain without an MX record takes mail itself (RFC 5321 section 5.1).
    if (found != MxLookupResult::kFound || exchangers.empty()) exchangers = {LMailExchanger{0, domain}};
    progress_.SetText(std::string(mail_progress::kConnecting), false);
    LSmtpSession session(progress_, network_.commandMs, network_.greetingName);
    SmtpConnect connected = SmtpConnect::kFailed;
    std::string tried;
    for (const LMailExchanger& exchanger : exchangers) {
      tried = exchanger.host;
      // Exchangers are tried in the order the lookup returned, all on directPort without implicit
      // TLS, and the first connect that is not kFailed ends the search. tried keeps the last host
      // for the failure text.
      connected = session.Connect(LSmtpServer{exchanger.host, network_.directPort, false});
      log_.push_back("MX " + exchanger.host + ":" + std::to_string(network_.directPort) + " " + session.Error());
      if (connected != SmtpConnect::kFailed) break;
    }
    if (connected == SmtpConnect::kCancelled) return MailResult::kCancelled;
    if (connected == SmtpConnect::kFailed) return Fail(FormatMailText(mail_text::kCannotConnect, {recipient, tried}));
    // An empty login means HELO and no authentication, and the envelope holds only this recipient.
    const MailResult result = Deliver(session, LSmtpLogin{}, message, {recipient});
    if (result != MailResult::kSent) return result;
  }
  return MailResult::kSent;
}

}  // namespace aurivo
