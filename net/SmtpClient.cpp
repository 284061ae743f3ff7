/*
 * Runs one SMTP conversation per session. Connect resolves the host, opens the socket and, for
 * implicit TLS, does the handshake; Deliver then walks the greeting, EHLO or HELO, optional
 * STARTTLS and AUTH LOGIN, MAIL FROM, RCPT TO, DATA and QUIT. Each command goes through Command,
 * which records it and sends it over the TLS stream once one is open, or over the plain socket
 * otherwise. Command then reads the reply through Read and ReadLine, which share pending_, the
 * bytes received but not yet split into lines. SendContent streams the message head and base64
 * attachments between DATA and the final dot, and every failure leaves one text in error_ through
 * Fail or IoFailure.
 */
#include "net/SmtpClient.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/File.h"

namespace aurivo {

namespace {

using Clock = std::chrono::steady_clock;

// Attachment bytes read and encoded per send: whole base64 lines.
constexpr size_t kAttachmentChunkBytes = kBase64LineBytes * 4096;
// These are the reply codes the conversation compares against. RCPT TO accepts 251 as well as 250,
// and a 550 after DATA gets its own failure text.
constexpr int kOk = 250;
constexpr int kForwarded = 251;
constexpr int kReady = 220;
constexpr int kContinue = 334;
constexpr int kAuthenticated = 235;
constexpr int kBadSequence = 503;
constexpr int kStartInput = 354;
constexpr int kUnavailable = 550;
// Progress shares: the attachments fill up to here; "sent" is 0.95.
constexpr double kAttachmentProgress = 0.9;
constexpr double kSentProgress = 0.95;

// This is the callback behind CancelOf. Its context is the LHttpProgress passed there, so that
// object must outlive the LCancel.
bool AskProgress(void* context) { return static_cast<LHttpProgress*>(context)->IsCancelled(); }

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Base64Of(std::string_view text) {
  std::string out;
  AppendBase64(Bytes(text), &out);
  return out;
}

}  // namespace

// Wraps the progress object's IsCancelled as the stop callback that Resolve, the socket and the
// TLS stream receive.
LCancel CancelOf(LHttpProgress& progress) { return LCancel{-1, &AskProgress, &progress}; }

// Example: pattern "%s (%d)" with {"mx.example.org", "421"} gives "mx.example.org (421)". A
// placeholder without a value becomes nothing but still uses up its index, and extra values are
// dropped. A '%' before any other character, or at the very end, is copied as is.
std::string FormatMailText(std::string_view pattern, const std::vector<std::string>& values) {
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char kind = pattern[i + 1];
      if (kind == '%') {
        text += '%';
        ++i;
        continue;
      }
      if (kind == 's' || kind == 'd') {
        if (next < values.size()) text += values[next];
        ++next;
        ++i;
        continue;
      }
    }
    text += pattern[i];
  }
  return text;
}

LSmtpSession::LSmtpSession(LHttpProgress& progress, int32_t commandMs, std::string greetingName)
    : progress_(progress), cancel_(CancelOf(progress)), commandMs_(commandMs), greetingName_(std::move(greetingName)) {}

// Resets the error, both streams and the read buffer first. One session can then be reconnected to
// a second server, as the port fallback does, without bytes from the first being read.
SmtpConnect LSmtpSession::Connect(const LSmtpServer& server) {
  server_ = server;
  error_.clear();
  tls_.Close();
  socket_.Close();
  pending_.clear();
  LResolvedAddress address;
  const ResolveResult resolved = Resolve(server.host, server.port, &address, commandMs_, cancel_);
  if (resolved == ResolveResult::Cancelled) return SmtpConnect::kCancelled;
  if (resolved != ResolveResult::Resolved) {
    error_ = "no address for " + server.host;
    return SmtpConnect::kFailed;
  }
  address.port = server.port;
  const SocketIo io = socket_.Connect(address, commandMs_, cancel_);
  if (io == SocketIo::Cancelled) return SmtpConnect::kCancelled;
  if (io != SocketIo::Done) {
    error_ = "cannot connect to " + server.host + ":" + std::to_string(server.port);
    return SmtpConnect::kFailed;
  }
  if (server.implicitTls) {
    const TlsHandshake handshake = tls_.Handshake(socket_, server.host, commandMs_, cancel_);
    if (handshake == TlsHandshake::Cancelled) return SmtpConnect::kCancelled;
    if (handshake != TlsHandshake::Done) {
      error_ = "TLS: " + tls_.Error();
      socket_.Close();
      return SmtpConnect::kFailed;
    }
  }
  return SmtpConnect::kConnected;
}

LSmtpSession::Io LSmtpSession::Send(std::string_view bytes) {
  // Once a TLS stream is open every byte goes through it. Any socket outcome other than done,
  // cancelled or timed out counts as a closed connection.
  const SocketIo io = tls_.IsOpen() ? tls_.Send(Bytes(bytes), commandMs_, cancel_)
                                    : socket_.Send(Bytes(bytes), commandMs_, cancel_);
  switch (io) {
    case SocketIo::Done: return Io::kDone;
    case SocketIo::Cancelled: return Io::kCancelled;
    case SocketIo::TimedOut: return Io::kTimedOut;
    default: return Io::kClosed;
  }
}

// Splits pending_ at the first LF and drops one CR before it, so both "250 OK\r\n" and "250 OK\n"
// give "250 OK", and bytes after the LF stay for the next call. Without a complete line it
// receives more until the deadline. A buffer longer than kSmtpMaxLineBytes with no LF is
// malformed.
LSmtpSession::Io LSmtpSession::ReadLine(std::string* line, Clock::time_point deadline) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end > 0 && pending_[end - 1] == '\r' ? end - 1 : end);
      pending_.erase(0, end + 1);
      return Io::kDone;
    }
    if (pending_.size() > kSmtpMaxLineBytes) return Io::kMalformed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Io::kTimedOut;
    std::array<uint8_t, 4096> buffer{};
    size_t received = 0;
    const auto ms = static_cast<int32_t>(left);
    const SocketIo io = tls_.IsOpen() ? tls_.ReceiveSome(buffer, &received, ms, cancel_)
                                      : socket_.ReceiveSome(buffer, &received, ms, cancel_);
    if (io == SocketIo::Cancelled) return Io::kCancelled;
    if (io == SocketIo::TimedOut) return Io::kTimedOut;
    // A successful receive of zero bytes means the server closed the connection.
    if (io != SocketIo::Done || received == 0) return Io::kClosed;
    pending_.append(reinterpret_cast<const char*>(buffer.data()), received);
  }
}

LSmtpSession::Io LSmtpSession::Read(LSmtpReply* reply) {
  *reply = LSmtpReply{};
  // One deadline covers every line of a multi-line reply, so slow continuation lines cannot
  // stretch a reply past commandMs_.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(commandMs_);
  for (;;) {
    std::string line;
    const Io io = ReadLine(&line, deadline);
    if (io != Io::kDone) return io;
    const SmtpLine kind = AddSmtpReplyLine(line, reply);
    if (kind == SmtpLine::kMalformed) return Io::kMalformed;
    if (kind == SmtpLine::kLast) return Io::kDone;
  }
}

LSmtpSession::Io LSmtpSession::Command(std::string_view line, LSmtpReply* reply, bool secret) {
  // The line is recorded before it is sent, so a failed send still shows in Commands(); secret
  // lines appear as "***".
  commands_.push_back(secret ? "***" : std::string(line));
  const Io sent = Send(std::string(line) + "\r\n");
  if (sent != Io::kDone) return sent;
  return Read(reply);
}

MailResult LSmtpSession::Fail(std::string text) {
  error_ = std::move(text);
  return MailResult::kFailed;
}

MailResult LSmtpSession::IoFailure(Io io) {
  switch (io) {
    case Io::kCancelled: return MailResult::kCancelled;
    case Io::kTimedOut:
      // The limit is shown in whole seconds: 20000 ms gives "20".
      return Fail(FormatMailText(smtp_text::kTimedOut, {server_.host, std::to_string(commandMs_ / 1000)}));
    case Io::kMalformed: return Fail(FormatMailText(smtp_text::kBadReply, {server_.host}));
    default: return Fail(FormatMailText(smtp_text::kConnectionLost, {server_.host}));
  }
}

LSmtpSession::Io LSmtpSession::Greet(bool extended, LSmtpReply* reply) {
  return Command((extended ? "EHLO " : "HELO ") + greetingName_, reply);
}

MailResult LSmtpSession::Deliver(const LSmtpLogin& login, const LSmtpEnvelope& envelope) {
  LSmtpReply reply;
  // The server speaks first, and its greeting must be 220 before anything is sent.
  Io io = Read(&reply);
  if (io != Io::kDone) return IoFailure(io);
  if (reply.code != kReady) return Fail(FormatMailText(smtp_text::kNoResponse, {server_.host, std::to_string(reply.code)}));
  progress_.SetText(std::string(mail_progress::kConnected), false);

  const bool extended = !login.userName.empty();
  if ((io = Greet(extended, &reply)) != Io::kDone) return IoFailure(io);
  if (reply.code != kOk) {
    return Fail(FormatMailText(smtp_text::kHeloRefused, {std::to_string(reply.code), envelope.recipientsText}));
  }
  // STARTTLS is requested only when all three hold: TLS is not already open from the connect, the
  // login asks for it, and a line of the greeting reply after the first names it.
  if (!tls_.IsOpen() && login.useSsl && reply.Offers("STARTTLS")) {
    if ((io = Command("STARTTLS", &reply)) != Io::kDone) return IoFailure(io);
    if (reply.code != kReady) {
      return Fail(FormatMailText(smtp_text::kTlsFailed, {server_.host, std::to_string(reply.code) + " " + reply.Text()}));
    }
    pending_.clear();  // nothing sent before the handshake may be taken as protected (RFC 3207 section 4.2)
    const TlsHandshake handshake = tls_.Handshake(socket_, server_.host, commandMs_, cancel_);
    if (handshake == TlsHandshake::Cancelled) return MailResult::kCancelled;
    if (handshake != TlsHandshake::Done) return Fail(FormatMailText(smtp_text::kTlsFailed, {server_.host, tls_.Error()}));
    // After the handshake the greeting is repeated over the protected connection, and its reply
    // replaces the one from before.
    if ((io = Greet(extended, &reply)) != Io::kDone) return IoFailure(io);
    if (reply.code != kOk) {
      return Fail(FormatMailText(smtp_text::kHeloRefused, {std::to_string(reply.code), envelope.recipientsText}));
    }
  }
  if (!login.userName.empty()) {
    // Asked for a secure connection and not on one: the password stays here.
    if (login.useSsl && !tls_.IsOpen()) return Fail(FormatMailText(smtp_text::kNoTlsForPassword, {server_.host}));
    if ((io = Command("AUTH LOGIN", &reply)) != Io::kDone) return IoFailure(io);
    // A 503 answer to AUTH LOGIN is retried once after a fresh EHLO.
    if (reply.code == kBadSequence) {
      if ((io = Greet(true, &reply)) != Io::kDone) return IoFailure(io);
      if ((io = Command("AUTH LOGIN", &reply)) != Io::kDone) return IoFailure(io);
    }
    // The normal exchange is: 334 to AUTH LOGIN, base64 user name, 334, base64 password, then 235.
    // Whatever reply ends these steps must be 235, so a server that skips a 334 fails with its
    // last code.
    if (reply.code == kContinue) {
      if ((io = Command(Base64Of(login.userName), &reply, true)) != Io::kDone) return IoFailure(io);
      if (reply.code == kContinue && (io = Command(Base64Of(login.password), &reply, true)) != Io::kDone) {
        return IoFailure(io);
      }
    }
    if (reply.code != kAuthenticated) {
      return Fail(FormatMailText(smtp_text::kAuthRefused, {std::to_string(reply.code), reply.Text()}));
    }
  }

  if ((io = Command("MAIL FROM:<" + envelope.sender + ">", &reply)) != Io::kDone) return IoFailure(io);
  if (reply.code != kOk) {
    return Fail(FormatMailText(smtp_text::kMailFromRefused, {envelope.sender, std::to_string(reply.code), reply.Text()}));
  }
  for (const std::string& recipient : envelope.recipients) {
    if ((io = Command("RCPT TO:<" + recipient + ">", &reply)) != Io::kDone) return IoFailure(io);
    if (reply.code != kOk && reply.code != kForwarded) {
      return Fail(FormatMailText(smtp_text::kRcptRefused, {std::to_string(reply.code), recipient}));
    }
  }
  if ((io = Command("DATA", &reply)) != Io::kDone) return IoFailure(io);
  if (reply.code != kStartInput) {
    return Fail(FormatMailText(smtp_text::kDataRefused,
                               {envelope.recipientsText, server_.host, std::to_string(reply.code)}));
  }
  // SendContent only sends; the server's verdict on the whole message comes in the reply read
  // next.
  const MailResult content = SendContent(envelope);
  if (content != MailResult::kSent) return content;
  if ((io = Read(&reply)) != Io::kDone) return IoFailure(io);
  if (reply.code == kUnavailable) {
    return Fail(FormatMailText(smtp_text::kDataRefused550, {envelope.recipientsText, server_.host, reply.Text()}));
  }
  if (reply.code != kOk) {
    return Fail(FormatMailText(smtp_text::kDataRefused,
                               {envelope.recipientsText, server_.host, std::to_string(reply.code)}));
  }
  progress_.SetProgress(kSentProgress);
  progress_.SetText(std::string(mail_progress::kSent), false);
  // The message is accepted; how QUIT goes changes nothing.
  [[maybe_unused]] const Io quit = Command("QUIT", &reply);
  return MailResult::kSent;
}

MailResult LSmtpSession::SendContent(const LSmtpEnvelope& envelope) {
  const LMailMessage& message = *envelope.message;
  progress_.SetText(std::string(mail_progress::kSendingText), false);
  // The boundary is seeded with the steady clock's tick count modulo 1000000, so it varies between
  // sends.
  const std::string boundary = MailBoundary(static_cast<uint32_t>(Clock::now().time_since_epoch().count() % 1000000));
  // Only the composed head goes through DotStuff. The attachment parts are base64, whose alphabet
  // has no '.', so none of their lines can start with one.
  Io io = Send(DotStuff(ComposeMessageHead(message, envelope.sender, MailDateNow(), boundary)));
  if (io != Io::kDone) return IoFailure(io);

  // All attachments are opened before any attachment part is sent. The total size for the progress
  // share is then known up front, and an unreadable file fails before its part begins.
  std::vector<LFile> files(message.attachments.size());
  uint64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].Open(message.attachments[i], LFileMode::kRead)) {
      return Fail(FormatMailText(smtp_text::kAttachmentUnreadable, {message.attachments[i]}));
    }
    total += files[i].Size();
  }
  uint64_t done = 0;
  std::vector<uint8_t> chunk(kAttachmentChunkBytes);
  std::string encoded;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string quotedName;
    if (!QuotedFileName(message.attachments[i], &quotedName)) {
      return Fail(FormatMailText(smtp_text::kAttachmentUnreadable, {message.attachments[i]}));
    }
    if ((io = Send(ComposeAttachmentHead(message.attachments[i], quotedName, boundary))) != Io::kDone) {
      return IoFailure(io);
    }
    for (;;) {
      if (progress_.IsCancelled()) return MailResult::kCancelled;
      const size_t got = files[i].Read(chunk.data(), chunk.size());
      // A read error must not pass for the end of the file: that would send a cut recording.
      if (got < chunk.size() && files[i].LastError() != 0) {
        return Fail(FormatMailText(smtp_text::kAttachmentUnreadable, {message.attachments[i]}));
      }
      if (got == 0) break;
      encoded.clear();
      AppendBase64Lines(std::span(chunk.data(), got), &encoded);
      if ((io = Send(encoded)) != Io::kDone) return IoFailure(io);
      done += got;
      // Attachments fill 0 to 0.9 by bytes read: with files of 1 MB and 3 MB, finishing the first
      // gives 0.9 × 1/4 = 0.225. A total of zero skips the update and so the division.
      if (total > 0) progress_.SetProgress(kAttachmentProgress * static_cast<double>(done) / static_cast<double>(total));
      // A short read without an error is the end of the file, so the loop stops after sending it
      // instead of reading once more for zero bytes.
      if (got < chunk.size()) break;
    }
  }
  // The tail closes the MIME parts and the CRLF.CRLF sequence ends the DATA input, after which
  // Deliver reads the server's final reply.
  if ((io = Send(ComposeMessageTail(boundary) + "\r\n.\r\n")) != Io::kDone) return IoFailure(io);
  return MailResult::kSent;
}

}  // namespace aurivo
