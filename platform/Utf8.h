// Small UTF-8 helpers (RFC 3629) for text that crosses a storage boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aurivo {

// True for well-formed UTF-8 per RFC 3629: no overlong forms, no surrogate
// code points, nothing above U+10FFFF. NUL bytes are allowed.
[[nodiscard]] bool IsValidUtf8(std::string_view text);

// The number of UTF-16 code units the (valid) UTF-8 text takes: one per code
// point below U+10000, two (a surrogate pair) for the others.
[[nodiscard]] size_t Utf16Length(std::string_view text);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a multi-byte sequence.
[[nodiscard]] std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

// RFC 3986 percent-encoding: every byte but the unreserved characters (and
// '/' when `keepSlash`) becomes %XX with upper-case hex digits.
[[nodiscard]] std::string PercentEncode(std::string_view text, bool keepSlash);

}  // namespace aurivo
