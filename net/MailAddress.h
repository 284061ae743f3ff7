// E-mail address lists as the user types them: "a@example.com, b@example.org".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace aurivo {

inline constexpr size_t kMailAddressMaxBytes = 320;
inline constexpr size_t kMailLocalPartMaxBytes = 64;
inline constexpr size_t kMailDomainMaxBytes = 255;

// One address: at most 320 characters with exactly one "@"; the local part
// 1-64 characters of letters, digits, dots and the signs
// ! # $ % & ' * + - / = ? ^ _ ` { | } ~, not beginning or ending with a dot,
// without two dots in a row; the domain 1-255 characters of letters, digits,
// hyphens and dots, beginning and ending with a letter or digit, with at
// least one dot and no two in a row. Only ASCII letters count, so a valid
// address can never carry a line break, a blank or an angle bracket into a
// header or an SMTP command.
[[nodiscard]] bool IsValidMailAddress(std::string_view address);

// Splits the text at commas, dropping blanks and tabs around each entry.
// False when there is no entry, or any entry (an empty one included) is not
// a valid address; `addresses` then holds what was read so far.
[[nodiscard]] bool ParseMailAddressList(std::string_view text, std::vector<std::string>* addresses);

// The part after the "@" (empty when there is none).
[[nodiscard]] std::string_view MailDomain(std::string_view address);

// Blanks and tabs removed from both ends (what the send-to dialog trims).
[[nodiscard]] std::string_view TrimBlanks(std::string_view text);

}  // namespace aurivo
