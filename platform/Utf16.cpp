/*
 * Converts between UTF-8 and UTF-16 through code points. DecodeUtf8 yields one code point, or
 * U+FFFD, per call, and the encoders write it out, splitting or joining surrogate pairs.
 * CutToUtf16Units chains both directions around Utf16Prefix, so the cut is counted in UTF-16 units
 * yet comes back as UTF-8.
 */
#include "platform/Utf16.h"

#include <cstdint>

namespace aurivo {

namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes one code point at text[i]; advances i past it. Ill-formed
// sequences give U+FFFD and consume one byte (the maximal-subpart practice
// of Unicode 15, 3.9 would consume more; one byte keeps the rule simple and
// never hides a valid character that follows).
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const uint8_t lead = p[i];
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // low and high bound only the second byte; that range is what shuts out overlong forms,
  // surrogates and values above U+10FFFF, which the lead byte alone cannot.
  size_t length;
  uint8_t low = 0x80, high = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    ++i;
    return kReplacementCharacter;
  }
  // Too few bytes left, or a bad second byte: one byte is consumed, so the next call starts at
  // what may be a valid lead.
  if (n - i < length || p[i + 1] < low || p[i + 1] > high) {
    ++i;
    return kReplacementCharacter;
  }
  // Each continuation adds six bits: for EA B0 80 the value goes 0xA, 0x2B0, then 0xAC00. The
  // second byte was range-checked already, hence the k > 1 test.
  for (size_t k = 1; k < length; ++k) {
    if (k > 1 && (p[i + k] & 0xC0) != 0x80) {
      ++i;
      return kReplacementCharacter;
    }
    value = (value << 6) | (p[i + k] & 0x3F);
  }
  i += length;
  return value;
}

// c is at most U+10FFFF here (the largest joined pair), so four bytes always suffice.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // A code point never takes more UTF-16 units than UTF-8 bytes (four bytes for a pair, one unit
  // per replaced byte), so this reserve is never exceeded.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t c = DecodeUtf8(text, i);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // For U+1D11E, 0x1D11E − 0x10000 = 0xD11E; its top ten bits 0x34 give 0xD834 and its low ten
      // bits 0x11E give 0xDD1E.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // A lone unit gives at most three bytes and a pair of two units gives four, so three per unit is
  // enough.
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate joins only with a low one right after it; any other surrogate becomes
    // U+FFFD by itself, and the unit after it is still read on its own.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = kReplacementCharacter;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string_view Utf16Prefix(std::u16string_view text, size_t maxUnits) {
  if (text.size() <= maxUnits) return text;
  size_t end = maxUnits;
  // A high surrogate as the last kept unit would lose its partner.
  if (end > 0 && IsHighSurrogate(text[end - 1]) && IsLowSurrogate(text[end])) --end;
  return text.substr(0, end);
}

std::string CutToUtf16Units(std::string_view text, size_t maxUnits) {
  return Utf16ToUtf8(Utf16Prefix(Utf8ToUtf16(text), maxUnits));
}

}  // namespace aurivo
