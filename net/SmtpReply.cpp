/*
 * Builds SMTP replies line by line and looks up EHLO extension keywords in them.
 */
#include "net/SmtpReply.h"

namespace aurivo {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool StartsWithWord(std::string_view text, std::string_view keyword) {
  if (text.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    if (Upper(text[i]) != Upper(keyword[i])) return false;
  }
  // The keyword must end the line or be followed by a space or '=', so "AUTH=LOGIN" offers AUTH
  // but "STARTTLSX" does not offer STARTTLS. Letters compare ASCII case-insensitively.
  return text.size() == keyword.size() || text[keyword.size()] == ' ' || text[keyword.size()] == '=';
}

}  // namespace

bool LSmtpReply::Offers(std::string_view keyword) const {
  // Index 0 holds the greeting text, not a keyword, so the search starts at 1.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (StartsWithWord(lines[i], keyword)) return true;
  }
  return false;
}

SmtpLine AddSmtpReplyLine(std::string_view line, LSmtpReply* reply) {
  if (line.size() < 3 || line.size() > kSmtpMaxLineBytes || reply->lines.size() >= kSmtpMaxReplyLines) {
    return SmtpLine::kMalformed;
  }
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return SmtpLine::kMalformed;
    code = code * 10 + (line[i] - '0');
  }
  if (code < 200 || code > 599) return SmtpLine::kMalformed;
  // Each line must carry the first line's code, and a bare "250" ends the reply with empty text.
  if (!reply->lines.empty() && code != reply->code) return SmtpLine::kMalformed;
  reply->code = code;
  if (line.size() == 3) {
    reply->lines.emplace_back();
    return SmtpLine::kLast;
  }
  if (line[3] != ' ' && line[3] != '-') return SmtpLine::kMalformed;
  reply->lines.emplace_back(line.substr(4));
  return line[3] == '-' ? SmtpLine::kMore : SmtpLine::kLast;
}

}  // namespace aurivo
