/*
 * Checks e-mail addresses character by character and splits the user's comma-separated list into
 * them. IsValidMailAddress finds the single "@" and hands each side to the local-part and domain
 * checks, which test length and dot placement before testing every character. ParseMailAddressList
 * trims each entry with TrimBlanks and stops at the first one that fails.
 */
#include "net/MailAddress.h"

#include <algorithm>

namespace aurivo {

namespace {

constexpr std::string_view kLocalSigns = "!#$%&'*+-/=?^_`{|}~";

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsLocalCharacter(char c) { return IsAsciiLetterOrDigit(c) || c == '.' || kLocalSigns.find(c) != kLocalSigns.npos; }
bool IsDomainCharacter(char c) { return IsAsciiLetterOrDigit(c) || c == '-' || c == '.'; }

bool IsValidLocalPart(std::string_view local) {
  if (local.empty() || local.size() > kMailLocalPartMaxBytes) return false;
  if (local.front() == '.' || local.back() == '.') return false;
  if (local.find("..") != local.npos) return false;
  return std::all_of(local.begin(), local.end(), IsLocalCharacter);
}

bool IsValidDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > kMailDomainMaxBytes) return false;
  if (!IsAsciiLetterOrDigit(domain.front()) || !IsAsciiLetterOrDigit(domain.back())) return false;
  // A dot is required, so a bare host such as "localhost" is refused; the first and last
  // characters were already checked, so the dot can't stand at either end.
  if (domain.find('.') == domain.npos || domain.find("..") != domain.npos) return false;
  return std::all_of(domain.begin(), domain.end(), IsDomainCharacter);
}

}  // namespace

bool IsValidMailAddress(std::string_view address) {
  if (address.empty() || address.size() > kMailAddressMaxBytes) return false;
  const size_t at = address.find('@');
  if (at == address.npos || address.find('@', at + 1) != address.npos) return false;
  return IsValidLocalPart(address.substr(0, at)) && IsValidDomain(address.substr(at + 1));
}

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool ParseMailAddressList(std::string_view text, std::vector<std::string>* addresses) {
  addresses->clear();
  for (;;) {
    const size_t comma = text.find(',');
    // substr with npos takes the rest of the text, so the last entry needs no special case; a
    // trailing comma or an empty list leaves an empty entry, which fails validation.
    const std::string_view entry = TrimBlanks(text.substr(0, comma));
    if (!IsValidMailAddress(entry)) return false;
    addresses->emplace_back(entry);
    if (comma == text.npos) return true;
    text.remove_prefix(comma + 1);
  }
}

std::string_view MailDomain(std::string_view address) {
  // rfind takes the last "@", which for a valid address is the only one.
  const size_t at = address.rfind('@');
  return at == address.npos ? std::string_view{} : address.substr(at + 1);
}

}  // namespace aurivo
