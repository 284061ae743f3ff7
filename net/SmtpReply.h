// SMTP replies (RFC 5321 section 4.2): one or more lines "NNN-text", the
// last "NNN text" or "NNN". Pure functions over text, driven directly by the
// tests and the fuzzer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace aurivo {

// Longest reply line read (RFC 5321 allows 512 octets; servers stretch it),
// and the most lines a reply may have.
inline constexpr size_t kSmtpMaxLineBytes = 4096;
inline constexpr size_t kSmtpMaxReplyLines = 128;

struct LSmtpReply {
  int code = 0;
  std::vector<std::string> lines;  // the text after each code, in order

  // The text of the last line (where servers put their explanation).
  [[nodiscard]] std::string Text() const { return lines.empty() ? std::string() : lines.back(); }
  // True when a line after the first names `keyword` (ASCII case ignored) as
  // an EHLO extension: "STARTTLS", "AUTH" ...
  [[nodiscard]] bool Offers(std::string_view keyword) const;
};

enum class SmtpLine : unsigned char { kMore, kLast, kMalformed };

// Reads one reply line (without its line end) into `reply`: the code of
// every line must agree with the first. kLast ends the reply.
[[nodiscard]] SmtpLine AddSmtpReplyLine(std::string_view line, LSmtpReply* reply);

}  // namespace aurivo
