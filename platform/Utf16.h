// Conversions between the program's UTF-8 text and UTF-16 (RFC 2781), for
// wire formats and limits that count UTF-16 code units.
//
// Both directions replace what cannot be represented (ill-formed UTF-8, an
// unpaired surrogate) with U+FFFD, so untrusted input always converts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aurivo {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

// The longest prefix of at most `maxUnits` units that does not split a
// surrogate pair.
[[nodiscard]] std::u16string_view Utf16Prefix(std::u16string_view text, size_t maxUnits);

// Cuts UTF-8 text to at most `maxUnits` UTF-16 units, at a character boundary.
// Ill-formed input comes back with its invalid bytes replaced.
[[nodiscard]] std::string CutToUtf16Units(std::string_view text, size_t maxUnits);

}  // namespace aurivo
