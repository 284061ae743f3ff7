/*
 * Sorts UTF-8 texts in the order file names are expected to take, and folds their case for
 * matching. Next decodes one code point at a time, and FoldCase maps it to lower case. FoldText
 * rebuilds a folded UTF-8 string from the two. CompareLogical walks both texts together, comparing
 * ASCII digit runs as numbers and every other character through Next and FoldCase.
 */
#include "findplay/LogicalCompare.h"

#include <cstdint>

namespace aurivo {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Decodes one UTF-8 sequence at `i` and moves past it; a byte that starts no
// valid sequence is taken alone as its own value.
char32_t Next(std::string_view text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  // The lead byte's high bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
  // 11110xxx is 4; a continuation byte or any other lead gives 0.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + size_t(length) > text.size()) {
    ++i;
    return lead;
  }
  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
  // C3 A9 it gives 0x03, then (0x03 << 6) | 0x29 gives U+00E9.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[i + size_t(k)]);
    if ((c & 0xC0) != 0x80) {
      // A bad continuation byte consumes only the lead, so the next call starts again at that
      // byte.
      ++i;
      return lead;
    }
    value = (value << 6) | (c & 0x3F);
  }
  i += size_t(length);
  return value;
}

}  // namespace

char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return c + 32;                 // Latin-1 letters
  if (c >= 0x100 && c <= 0x17F) {                            // Latin Extended-A pairs
    // In these two stretches the capital is the odd code point, so U+0139 becomes U+013A;
    // elsewhere in the block the capital is even, so U+0100 becomes U+0101.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                 // Cyrillic
  // U+0400 to U+040F map 80 higher, to U+0450 to U+045F.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::string FoldText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const char32_t c = Next(text, i);
    const char32_t folded = FoldCase(c);
    // An unchanged character copies its original bytes rather than being encoded again.
    if (folded == c) {
      out.append(text.substr(start, i - start));
    } else if (folded < 0x80) {
      out += char(folded);
    } else if (folded < 0x800) {
      out += char(0xC0 | (folded >> 6));
      out += char(0x80 | (folded & 0x3F));
    } else {
      out += char(0xE0 | (folded >> 12));
      out += char(0x80 | ((folded >> 6) & 0x3F));
      out += char(0x80 | (folded & 0x3F));
    }
  }
  return out;
}

int CompareLogical(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[j]);
    if (IsDigit(ca) && IsDigit(cb)) {
      size_t endA = i, endB = j;
      while (endA < a.size() && IsDigit(static_cast<unsigned char>(a[endA]))) ++endA;
      while (endB < b.size() && IsDigit(static_cast<unsigned char>(b[endB]))) ++endB;
      size_t startA = i, startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      const size_t digitsA = endA - startA, digitsB = endB - startB;
      // With the zeros gone, a longer run is a larger number, so "2" sorts before "10" with no
      // conversion and no overflow at any length.
      if (digitsA != digitsB) return digitsA < digitsB ? -1 : 1;
      if (const int order = a.substr(startA, digitsA).compare(b.substr(startB, digitsB)); order != 0)
        return order < 0 ? -1 : 1;
      const size_t runA = endA - i, runB = endB - j;
      // For equal values the shorter original run goes first, so "7" sorts before "07".
      if (runA != runB) return runA < runB ? -1 : 1;
      i = endA;
      j = endB;
      continue;
    }
    // A digit facing a non-digit also lands here and is compared by code point.
    const char32_t fa = FoldCase(Next(a, i));
    const char32_t fb = FoldCase(Next(b, j));
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Texts that are equal under these rules, such as "A" and "a", are ordered by their bytes ('A'
  // is 0x41, so it comes first). The result is clamped to -1, 0 or 1.
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

}  // namespace aurivo
