// The text form of the registry file, and the key path rules.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/RegistryFile.h"
#include "platform/Utf8.h"

namespace aurivo {

namespace {

// Folds only ASCII A-Z to lower case. Every byte of a multibyte UTF-8 sequence is 0x80 or above
// and passes through unchanged, so folding never splits a character.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Control bytes are 0x00-0x1F and DEL. The uint8_t cast keeps bytes above 0x7F, which may be
// negative as char, from counting as control.
bool IsControl(char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }

// Returns 0-15 for a hex digit of either case and -1 for anything else, which every caller treats
// as a rejection.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789abcdef";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void SkipBlanks(std::string_view* s) {
  while (!s->empty() && (s->front() == ' ' || s->front() == '\t')) s->remove_prefix(1);
}

// Reads a quoted string at the start of `*s` and consumes it.
bool ReadQuoted(std::string_view* s, std::string* out) {
  // On success, `*s` is left just past the closing quote and `*out` holds the unescaped text. For
  // example, the six bytes "a\tb" give a, tab, b, and all six are consumed. On failure, `*s` is
  // not consumed.
  if (s->empty() || s->front() != '"') return false;
  out->clear();
  size_t i = 1;
  while (i < s->size()) {
    const char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      // A raw tab is accepted inside quotes, but every other control byte must arrive escaped.
      if (IsControl(c) && c != '\t') return false;
      out->push_back(c);
      ++i;
      continue;
    }
    // A backslash as the last byte has nothing to escape, so the string counts as unterminated.
    if (i + 1 >= s->size()) return false;
    const char e = (*s)[i + 1];
    i += 2;
    switch (e) {
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'x': {
        // Two more bytes are needed after "\x"; `i` already points past the x.
        if (i + 2 > s->size()) return false;
        const int high = HexDigit((*s)[i]);
        const int low = HexDigit((*s)[i + 1]);
        if (high < 0 || low < 0 || high >= 8) return false;  // bytes above 7F are written as UTF-8
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return false;  // unterminated
}

// The inverse of ReadQuoted. The five named escapes come first, then any other control byte as
// \xHH in lower case, so 0x01 gives \x01 and DEL gives \x7f. Bytes from 0x80 up are copied raw,
// which is how UTF-8 text passes through.
void WriteQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  for (const char c : text) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '"': *out += "\\\""; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (IsControl(c)) {
          const auto byte = static_cast<uint8_t>(c);
          *out += "\\x";
          out->push_back(kHexDigits[byte >> 4]);
          out->push_back(kHexDigits[byte & 15]);
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

// "hex:" followed by comma-separated byte pairs (possibly none).
bool ReadHex(std::string_view s, std::string* out) {
  // An empty or blank list is a valid empty binary value. Each byte needs exactly two digits, with
  // blanks allowed around commas: " 3a , f0" gives two bytes, while "3af0" and "3a," fail.
  out->clear();
  s = Trim(s);
  if (s.empty()) return true;
  for (;;) {
    s = Trim(s);
    if (s.size() < 2) return false;
    const int high = HexDigit(s[0]);
    const int low = HexDigit(s[1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    s.remove_prefix(2);
    s = Trim(s);
    if (s.empty()) return true;
    if (s.front() != ',') return false;
    s.remove_prefix(1);
  }
}

// The folded form is the lookup key of the parse index, so duplicate detection ignores ASCII case
// just as SameRegistryName does.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

// Indexes by folded name, so that a file of many keys or values parses in
// linear time rather than comparing every name with every other.
struct LParseIndex {
  // Maps folded paths to positions in the document; `values` grows alongside the document, so
  // values[i] indexes the names of (*document)[i].
  std::unordered_map<std::string, size_t> keys;
  std::vector<std::unordered_map<std::string, size_t>> values;  // per key
};

// A key is appended, with an empty value index, only the first time its folded path is seen. The
// index is taken as size() before the push_back, so it is the new record's position. A later
// header differing only in ASCII case merges into the first and keeps the first spelling.
size_t KeyIndex(LRegistryDocument* document, LParseIndex* index, std::string_view path) {
  const auto [it, inserted] = index->keys.try_emplace(Folded(path), document->size());
  if (inserted) {
    document->push_back(LRegistryKeyRecord{std::string(path), {}});
    index->values.emplace_back();
  }
  return it->second;
}

void PutValue(LRegistryKeyRecord* key, std::unordered_map<std::string, size_t>* names, std::string name,
              LRegistryValue value) {
  // A repeated name replaces only the value. The last assignment therefore wins, but the entry
  // keeps its first position and its first spelling.
  const auto [it, inserted] = names->try_emplace(Folded(name), key->values.size());
  if (inserted)
    key->values.push_back(LRegistryNamedValue{std::move(name), std::move(value)});
  else
    key->values[it->second].value = std::move(value);
}

// A value line is a quoted name, optional blanks, "=", optional blanks, and then either a quoted
// text or "hex:" with a byte list. Anything else rejects the line.
bool ParseValueLine(std::string_view line, LRegistryKeyRecord* key, std::unordered_map<std::string, size_t>* names) {
  std::string name;
  if (!ReadQuoted(&line, &name)) return false;
  SkipBlanks(&line);
  if (line.empty() || line.front() != '=') return false;
  line.remove_prefix(1);
  SkipBlanks(&line);
  LRegistryValue value;
  if (!line.empty() && line.front() == '"') {
    value.type = LRegistryValueType::kText;
    if (!ReadQuoted(&line, &value.data)) return false;
    // Anything other than blanks after the closing quote makes the line bad, as in "a"="b" x.
    if (!Trim(line).empty()) return false;
  } else if (line.substr(0, 4) == "hex:") {
    value.type = LRegistryValueType::kBinary;
    if (!ReadHex(line.substr(4), &value.data)) return false;
  } else {
    return false;
  }
  PutValue(key, names, std::move(name), std::move(value));
  return true;
}

}  // namespace

// Names match when they have the same byte length and are equal after ASCII folding; non-ASCII
// letters must match exactly.
bool SameRegistryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// True when `path` equals `ancestor` or continues with a backslash. With ancestor "A\B", "a\b\C"
// qualifies, but "A\BC" does not, because the byte after the prefix is C.
bool IsRegistryPathAtOrBelow(std::string_view path, std::string_view ancestor) {
  if (path.size() < ancestor.size()) return false;
  if (!SameRegistryName(path.substr(0, ancestor.size()), ancestor)) return false;
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

// A valid path is non-empty UTF-8 with no control bytes, no leading or trailing backslash and no
// two backslashes in a row, so no component is empty.
bool IsValidRegistryKeyPath(std::string_view path) {
  if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
  if (path.find("\\\\") != std::string_view::npos) return false;
  for (const char c : path)
    if (IsControl(c)) return false;
  return IsValidUtf8(path);
}

bool ParseRegistryText(std::string_view text, LRegistryDocument* document, size_t* badLine) {
  document->clear();
  if (badLine) *badLine = 0;
  // The whole-text checks run before any line is counted, so a UTF-8 fault or a NUL leaves
  // `*badLine` at 0.
  if (!IsValidUtf8(text) || text.find('\0') != std::string_view::npos) return false;
  // A leading UTF-8 byte order mark is skipped.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  LParseIndex index;
  // SIZE_MAX means no key has been read yet, so a value line before the first header fails.
  size_t current = SIZE_MAX;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line needs no newline: when none is found, the rest of the text is one line and the
    // loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A single carriage return before the newline is dropped, so CRLF files read like LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);

    bool ok = true;
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    } else if (line.front() == '[') {
      // After trimming, a header must end with "]"; otherwise the path is empty, which
      // IsValidRegistryKeyPath rejects.
      const std::string_view path = line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : "";
      ok = IsValidRegistryKeyPath(path);
      if (ok) current = KeyIndex(document, &index, path);
    } else {
      ok = current != SIZE_MAX && line.front() == '"' &&
           ParseValueLine(line, &(*document)[current], &index.values[current]);
    }
    if (!ok) {
      if (badLine) *badLine = lineNumber;
      // On any failure the partly built document is cleared, so a caller never sees half a file.
      document->clear();
      return false;
    }
  }
  return true;
}

std::string FormatRegistryText(const LRegistryDocument& document) {
  // The leading comment line and the blank line before each key are skipped when read back. Paths
  // are written unquoted; they cannot contain control bytes, newlines included, because
  // IsValidRegistryKeyPath refuses them.
  std::string out = "; Orvel Software registry (UTF-8). Close the programs before editing by hand.\n";
  for (const LRegistryKeyRecord& key : document) {
    out += "\n[";
    out += key.path;
    out += "]\n";
    for (const LRegistryNamedValue& entry : key.values) {
      WriteQuoted(entry.name, &out);
      out.push_back('=');
      if (entry.value.type == LRegistryValueType::kText) {
        WriteQuoted(entry.value.data, &out);
      } else {
        out += "hex:";
        // Bytes are written as lowercase pairs joined by commas with no spaces, so 0x3a, 0xf0
        // becomes "hex:3a,f0"; empty data gives a bare "hex:".
        for (size_t i = 0; i < entry.value.data.size(); ++i) {
          if (i) out.push_back(',');
          const auto byte = static_cast<uint8_t>(entry.value.data[i]);
          out.push_back(kHexDigits[byte >> 4]);
          out.push_back(kHexDigits[byte & 15]);
        }
      }
      out.push_back('\n');
    }
  }
  return out;
}

}  // namespace aurivo
