/*
 * Builds the text of a recording's e-mail as it goes after the SMTP DATA command, and the mailto:
 * link for the same message. The pieces join in this order: ComposeMessageHead, then for each
 * attachment ComposeAttachmentHead and its bytes from AppendBase64Lines, then ComposeMessageTail,
 * all with the same MailBoundary string; DotStuff then doubles any dot that begins a line. The
 * base64 encoders share a table, built on first use, that turns each 12-bit half of a three-byte
 * group into two characters at once; the padded tail uses the plain alphabet.
 */
#include "net/MailMessage.h"

#include <array>
#include <cstdio>

#include "platform/Utf8.h"

namespace aurivo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBase64LineChars = 76;
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pairs of output characters for every 12-bit value: one table look-up
// writes two characters, which halves the work of the attachment encoding.
struct PairTable {
  std::array<uint16_t, 4096> pairs{};
  PairTable() {
    for (size_t i = 0; i < pairs.size(); ++i) {
      // The entry for a 12-bit index holds the character for its top six bits and then the one for
      // its low six bits; EncodeGroups reads them back with shifts, so the result is the same on
      // any byte order.
      const auto first = static_cast<uint8_t>(kAlphabet[i >> 6]);
      const auto second = static_cast<uint8_t>(kAlphabet[i & 63]);
      pairs[i] = static_cast<uint16_t>(first | second << 8);  // little-endian byte order in memory
    }
  }
};

// A function-local static, so the 4096 entries are built once, on the first encoding.
const PairTable& Pairs() {
  static const PairTable table;
  return table;
}

// Encodes whole groups of three bytes; returns the characters written.
size_t EncodeGroups(const uint8_t* in, size_t groups, char* out) {
  const auto& pairs = Pairs().pairs;
  char* start = out;
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    // Three bytes make 24 bits; the top 12 and the low 12 each give two output characters.
    const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    const uint16_t high = pairs[v >> 12];
    const uint16_t low = pairs[v & 0xFFF];
    out[0] = static_cast<char>(high & 0xFF);
    out[1] = static_cast<char>(high >> 8);
    out[2] = static_cast<char>(low & 0xFF);
    out[3] = static_cast<char>(low >> 8);
  }
  return static_cast<size_t>(out - start);
}

// The last one or two bytes with their padding.
size_t EncodeRest(const uint8_t* in, size_t count, char* out) {
  if (count == 0) return 0;
  // Count is 1 or 2 here: one byte gives two characters and "==", two bytes give three characters
  // and "=".
  const uint32_t v = uint32_t{in[0]} << 16 | (count > 1 ? uint32_t{in[1]} << 8 : 0);
  out[0] = kAlphabet[v >> 18];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = count > 1 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = '=';
  return 4;
}

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == path.npos ? path : path.substr(slash + 1));
}

std::string Hex2(unsigned byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  return {'=', kHex[byte >> 4], kHex[byte & 15]};
}

}  // namespace

LMailMessage RecordingMessage(std::vector<std::string> recipients, std::string recordingPath, std::string replyTo) {
  LMailMessage message;
  message.recipients = std::move(recipients);
  message.subject = std::string(mail_text::kSubject);
  message.body = std::string(mail_text::kBody);
  message.attachments.push_back(std::move(recordingPath));
  message.replyTo = std::move(replyTo);
  return message;
}

void AppendBase64(std::span<const uint8_t> bytes, std::string* out) {
  const size_t groups = bytes.size() / 3;
  const size_t start = out->size();
  // Reserves room for one extra group as an upper bound, then trims to what was written: 5 bytes
  // reserve 8 and use 8, while 6 bytes reserve 12 and use 8.
  out->resize(start + (groups + 1) * 4);
  size_t written = EncodeGroups(bytes.data(), groups, out->data() + start);
  written += EncodeRest(bytes.data() + groups * 3, bytes.size() - groups * 3, out->data() + start + written);
  out->resize(start + written);
}

void AppendBase64Lines(std::span<const uint8_t> bytes, std::string* out) {
  // Rounds up to whole lines, each 76 characters plus CRLF; an empty input writes nothing.
  const size_t lines = (bytes.size() + kBase64LineBytes - 1) / kBase64LineBytes;
  const size_t start = out->size();
  out->resize(start + lines * (kBase64LineChars + 2));
  char* to = out->data() + start;
  const uint8_t* from = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const size_t take = left < kBase64LineBytes ? left : kBase64LineBytes;
    const size_t groups = take / 3;
    to += EncodeGroups(from, groups, to);
    // Only the last line can end in a partial group, since 57 is a multiple of 3.
    to += EncodeRest(from + groups * 3, take - groups * 3, to);
    *to++ = '\r';
    *to++ = '\n';
    from += take;
    left -= take;
  }
  // Trims the unused room of a short last line: 60 bytes reserve 156 characters and end at
  // 76+2+4+2 = 84.
  out->resize(static_cast<size_t>(to - out->data()));
}

bool DecodeBase64(std::string_view text, std::string* out) {
  out->clear();
  uint32_t accumulator = 0;
  int bits = 0;
  for (const char c : text) {
    // Line breaks are skipped, but any other character outside the alphabet, blanks included,
    // makes the decoding fail.
    if (c == '\r' || c == '\n') continue;
    // The first "=" ends the data; anything after it is ignored.
    if (c == '=') break;
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (!at) return false;
    accumulator = accumulator << 6 | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    // Each character adds 6 bits and each full 8 emits a byte, so four characters give three bytes
    // and two characters give one byte, with the leftover bits dropped.
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((accumulator >> bits) & 0xFF));
    }
  }
  return true;
}

std::string EncodeSubject(std::string_view subject) {
  if (IsPrintableAscii(subject)) return std::string(subject);
  std::string encoded = "=?utf-8?q?";
  for (const char c : subject) {
    const auto byte = static_cast<unsigned char>(c);
    // Space, control bytes, bytes of 128 and above, and the signs that Q encoding itself uses
    // become =XX: "é" in UTF-8 gives "=C3=A9".
    if (byte <= 32 || byte >= 128 || c == '?' || c == '_' || c == '=') encoded += Hex2(byte);
    else encoded += c;
  }
  encoded += "?=";
  return encoded;
}

std::string MailDateText(const std::tm& local, long offsetSeconds) {
  // The sign is written separately, so the hours and minutes come from the absolute offset: -18000
  // seconds gives 300 minutes and "-0500".
  const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  std::array<char, 64> text{};
  // The year is written as "20" followed by tm_year % 100; tm_year counts from 1900, so 124 prints
  // as 2024.
  std::snprintf(text.data(), text.size(), "%s, %.2d %s 20%.2d %.2d:%.2d:%.2d %s%.2d%.2d",
                kWeekdays[static_cast<size_t>(local.tm_wday) % 7], local.tm_mday,
                kMonths[static_cast<size_t>(local.tm_mon) % 12], local.tm_year % 100, local.tm_hour, local.tm_min,
                local.tm_sec, offsetSeconds < 0 ? "-" : "+", static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text.data();
}

std::string MailDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r and tm_gmtoff come from POSIX and the BSD/GNU struct tm, not from standard C++.
  localtime_r(&now, &local);
  return MailDateText(local, local.tm_gmtoff);
}

std::string_view AttachmentContentType(std::string_view path) {
  const auto endsWith = [&](std::string_view extension) {
    if (path.size() < extension.size()) return false;
    const std::string_view tail = path.substr(path.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
      // Lowers ASCII capitals only, so "REC.WAV" also maps to audio/wav.
      const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
      if (c != extension[i]) return false;
    }
    return true;
  };
  if (endsWith(".wav")) return "audio/wav";
  if (endsWith(".mp3")) return "audio/mpeg";
  return "application/octet-stream";
}

bool QuotedFileName(std::string_view path, std::string* quoted) {
  quoted->clear();
  // Only the part after the last "/" is named; bytes of 0x80 and above pass, so UTF-8 names go
  // through unescaped.
  for (const char c : BaseName(path)) {
    const auto byte = static_cast<unsigned char>(c);
    // On false, `quoted` holds the escaped name up to the control character.
    if (byte < 0x20 || byte == 0x7F) return false;
    if (c == '"' || c == '\\') quoted->push_back('\\');
    quoted->push_back(c);
  }
  return true;
}

std::string MailBoundary(uint32_t number) { return "gc0p4Jq0M2Yt08jU534c" + std::to_string(number); }

std::string JoinRecipients(const std::vector<std::string>& recipients) {
  std::string text;
  for (const std::string& recipient : recipients) {
    if (!text.empty()) text += ", ";
    text += recipient;
  }
  return text;
}

std::string ComposeMessageHead(const LMailMessage& message, std::string_view from, std::string_view date,
                               std::string_view boundary) {
  std::string head = "MIME-Version: 1.0\r\nFrom: ";
  head.append(from);
  head += "\r\nTo: " + JoinRecipients(message.recipients);
  head += "\r\nSubject: " + EncodeSubject(message.subject);
  head += "\r\nDate: ";
  head.append(date);
  head += "\r\nX-Mailer: ";
  head.append(mail_text::kMailer);
  head += "\r\nContent-Type: multipart/mixed; boundary=";
  head.append(boundary);
  head += "\r\n\r\n--";
  head.append(boundary);
  head += "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n";
  for (size_t i = 0; i < message.body.size(); ++i) {
    const char c = message.body[i];
    // A CR that begins a CRLF pair is dropped and the LF that follows emits the CRLF, so
    // "a\r\nb\rc" becomes "a\r\nb\r\nc" plus the closing CRLF.
    if (c == '\r' && i + 1 < message.body.size() && message.body[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') head += "\r\n";
    else head += c;
  }
  head += "\r\n";
  return head;
}

std::string ComposeAttachmentHead(std::string_view path, std::string_view quotedName, std::string_view boundary) {
  // The leading CRLF ends the preceding part's content, so the delimiter starts on its own line.
  std::string head = "\r\n--";
  head.append(boundary);
  head += "\r\nContent-Type: ";
  head.append(AttachmentContentType(path));
  head += "; name=\"";
  head.append(quotedName);
  head += "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"";
  head.append(quotedName);
  head += "\"\r\n\r\n";
  return head;
}

std::string ComposeMessageTail(std::string_view boundary) {
  std::string tail = "\r\n--";
  tail.append(boundary);
  // The two extra hyphens mark the closing delimiter after the last part.
  tail += "--\r\n";
  return tail;
}

std::string DotStuff(std::string_view text, bool atLineStart) {
  std::string out;
  out.reserve(text.size() + 8);
  bool lineStart = atLineStart;
  for (const char c : text) {
    // A dot that begins a line is doubled: ".x\r\n.y" becomes "..x\r\n..y". Only LF marks the next
    // line start, so a bare CR does not.
    if (lineStart && c == '.') out += '.';
    out += c;
    // A caller that passes text in chunks can pass whether the previous chunk ended with "\n" as
    // `atLineStart`.
    lineStart = c == '\n';
  }
  return out;
}

std::string MailtoLink(const std::vector<std::string>& recipients, std::string_view subject, std::string_view body) {
  std::string link = "mailto:";
  for (size_t i = 0; i < recipients.size(); ++i) {
    if (i > 0) link += ',';
    link += PercentEncode(recipients[i], false);
  }
  char separator = '?';
  if (!subject.empty()) {
    link += "?subject=" + PercentEncode(subject, false);
    separator = '&';
  }
  if (!body.empty()) {
    link += separator;
    link += "body=" + PercentEncode(body, false);
  }
  if (link.size() > kMailtoMaxLength) {
    // Checks the two characters before the cut: with "%" at index 968 of an over-long link, the
    // cut drops to 968 and removes the whole escape.
    size_t cut = kMailtoMaxLength;
    // Never leave half of a %XX escape at the end.
    if (link[cut - 1] == '%') cut -= 1;
    else if (link[cut - 2] == '%') cut -= 2;
    link.resize(cut);
  }
  return link;
}

}  // namespace aurivo
