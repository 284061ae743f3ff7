// A recording's e-mail: the message record, and the pieces of its MIME form
// (RFC 2045/2046 multipart/mixed with a base64 attachment, RFC 2047 encoded
// subject, RFC 5322 date) as they go after the SMTP DATA command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace aurivo {

// What one e-mail carries. Texts are UTF-8.
struct LMailMessage {
  std::vector<std::string> recipients;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;  // file paths
  std::string replyTo;                   // sender and reply address; may be empty
};

namespace mail_text {
inline constexpr std::string_view kSubject = "Aurivo  오디오 스트림 녹화기 첨부";
inline constexpr std::string_view kBody = "Aurivo  오디오 스트림 녹화기가 보낸 첨부파일을 참조하세요.";
inline constexpr std::string_view kMailer = "Aurivo";
}  // namespace mail_text

// The message for one recording, as the send-to dialog builds it.
[[nodiscard]] LMailMessage RecordingMessage(std::vector<std::string> recipients, std::string recordingPath,
                                            std::string replyTo);

// Base64 (RFC 4648 section 4) of `bytes` appended to `out`, without breaks.
void AppendBase64(std::span<const uint8_t> bytes, std::string* out);
// The same in lines of 76 characters, each ended by CRLF (RFC 2045 section
// 6.8). Every call but the last must pass a multiple of 57 bytes so that the
// lines of consecutive calls join up.
inline constexpr size_t kBase64LineBytes = 57;
void AppendBase64Lines(std::span<const uint8_t> bytes, std::string* out);
// Bytes from base64 text (line breaks skipped); false on any other character.
[[nodiscard]] bool DecodeBase64(std::string_view text, std::string* out);

// The Subject field's value: the text as it is when every byte is printable
// ASCII, otherwise one RFC 2047 "Q" encoded word of the whole text, so no
// control character (a line break above all) ever reaches the header.
[[nodiscard]] std::string EncodeSubject(std::string_view subject);

// "Mon, 05 Feb 2024 13:04:05 +0900" for a local time and its offset east of
// UTC in seconds.
[[nodiscard]] std::string MailDateText(const std::tm& local, long offsetSeconds);
// The same for now.
[[nodiscard]] std::string MailDateNow();

// "audio/wav", "audio/mpeg" or "application/octet-stream" by the extension.
[[nodiscard]] std::string_view AttachmentContentType(std::string_view path);

// The file name as it goes between the quotes of name="..." and
// filename="...": quotes and backslashes escaped (RFC 5322 quoted-pair).
// False when the name holds a control character (a line break above all),
// which no header may carry.
[[nodiscard]] bool QuotedFileName(std::string_view path, std::string* quoted);

// The boundary "gc0p4Jq0M2Yt08jU534c" followed by `number`.
[[nodiscard]] std::string MailBoundary(uint32_t number);

// Headers and the text part up to the first attachment: the header fields,
// the multipart Content-Type, the opening boundary, the text part. `from`
// and every recipient must be valid addresses (MailAddress.h), which keeps
// their fields to one line. Lines are CRLF-ended; the body's line ends
// become CRLF.
[[nodiscard]] std::string ComposeMessageHead(const LMailMessage& message, std::string_view from,
                                             std::string_view date, std::string_view boundary);
// The part header of an attachment (with the boundary before it); the quoted
// name from QuotedFileName.
[[nodiscard]] std::string ComposeAttachmentHead(std::string_view path, std::string_view quotedName,
                                                std::string_view boundary);
// The closing boundary.
[[nodiscard]] std::string ComposeMessageTail(std::string_view boundary);

// SMTP transparency (RFC 5321 section 4.5.2): a "." put before every line
// that begins with a dot. `text` is CRLF-ended lines; `atLineStart` says
// whether its first byte begins a line.
[[nodiscard]] std::string DotStuff(std::string_view text, bool atLineStart = true);

// The mailto: link: "mailto:" + the recipients, then "?subject=" + subject
// when it is not empty, then "&" ("?" when there was no subject) and
// "body=" + body when it is not empty; every text percent-encoded (RFC 3986,
// recipients joined by commas). Cut to 970 characters, never inside an
// escape.
inline constexpr size_t kMailtoMaxLength = 970;
[[nodiscard]] std::string MailtoLink(const std::vector<std::string>& recipients, std::string_view subject,
                                     std::string_view body);

// "a@x.org, b@y.org": the recipients as the To field and the progress text show them.
[[nodiscard]] std::string JoinRecipients(const std::vector<std::string>& recipients);

}  // namespace aurivo
