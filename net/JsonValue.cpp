#include "net/JsonValue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "net/HttpProgress.h"
#include "platform/Utf16.h"
#include "platform/Utf8.h"

namespace aurivo {
namespace {

// Objects with more members than this look up repeated names through a hash
// index instead of a linear scan, so a huge object stays linear to parse.
constexpr size_t kLinearMemberLookup = 24;

// Bytes that end a bare token: ",]} \t\r\n".
struct TokenEnds {
  bool table[256] = {};
  constexpr TokenEnds() {
    for (unsigned char c : {',', ']', '}', ' ', '\t', '\r', '\n'}) table[c] = true;
  }
};
constexpr TokenEnds kTokenEnds;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at `p` (the caller checked that they exist).
int Hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendUtf8(std::string* out, uint32_t cp) {
  char bytes[4];
  size_t n;
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out->append(bytes, n);
}

// The first '"' or '\\' in [p, end), or end. Eight bytes at a time: a byte
// equal to the target turns into a zero byte after the xor, and the classic
// has-zero-byte test finds it.
const char* FindQuoteOrBackslash(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t quotes = word ^ (kOnes * '"');
    const uint64_t slashes = word ^ (kOnes * '\\');
    const uint64_t hit = ((quotes - kOnes) & ~quotes & kHighs) | ((slashes - kOnes) & ~slashes & kHighs);
    if (hit != 0) break;
    p += 8;
  }
  while (p < end && *p != '"' && *p != '\\') ++p;
  return p;
}

// A real number the way "%lf" reads it: an optional sign, decimal or
// hexadecimal digits, "inf" or "nan"; as much of the token as reads.
bool ReadReal(std::string_view token, double* value) {
  const char* p = token.data();
  const char* end = p + token.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || *p == '+' || *p == '-') return false;
  std::chars_format format = std::chars_format::general;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) {
    format = std::chars_format::hex;
    p += 2;
  }
  double result = 0.0;
  const std::from_chars_result read = std::from_chars(p, end, result, format);
  if (read.ptr == p) return false;
  if (read.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, as strtod gives.
    const char* exponent = p;
    const char mark = format == std::chars_format::hex ? 'p' : 'e';
    while (exponent < read.ptr && (*exponent | 0x20) != mark) ++exponent;
    const bool tiny = exponent + 1 < read.ptr && exponent[1] == '-';
    result = tiny ? 0.0 : HUGE_VAL;
  }
  *value = negative ? -result : result;
  return true;
}

}  // namespace

class LJsonParser {
public:
  LJsonParser(std::string_view text, LHttpProgress* progress) : text_(text), progress_(progress) {}

  // kJsonOk with the single root value in *root, or a failure with the
  // offset and the message.
  int Run(LJsonValue* root);
  [[nodiscard]] size_t ErrorAt() const { return errorAt_; }
  [[nodiscard]] std::string_view Message() const { return message_; }

private:
  struct Frame {
    LJsonValue* container;
    bool object;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;  // names of a big object
  };

  int Fail(size_t at, std::string_view message) {
    errorAt_ = at;
    message_ = message;
    return kJsonError;
  }
  size_t SkipBlanks(size_t pos) const {
    while (pos < text_.size() && IsBlank(text_[pos])) ++pos;
    return pos;
  }
  size_t TokenEnd(size_t pos) const {
    while (pos < text_.size() && !kTokenEnds.table[static_cast<unsigned char>(text_[pos])]) ++pos;
    return pos;
  }
  bool ReadString(size_t* pos, std::string* out);
  bool ReadScalar(std::string_view token, LJsonValue* value);
  LJsonValue* MemberFor(Frame& frame, std::string name);

  std::string_view text_;
  LHttpProgress* progress_;
  size_t errorAt_ = 0;
  std::string_view message_;
};

// *pos is at the opening quote; on success it is just past the closing one.
bool LJsonParser::ReadString(size_t* pos, std::string* out) {
  const size_t start = *pos;
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  const char* p = begin + start + 1;
  out->clear();
  for (;;) {
    const char* stop = FindQuoteOrBackslash(p, end);
    if (stop == end) return Fail(start, kJsonUnterminatedString), false;
    out->append(p, static_cast<size_t>(stop - p));
    if (*stop == '"') {
      *pos = static_cast<size_t>(stop - begin) + 1;
      return true;
    }
    if (stop + 1 == end) return Fail(start, kJsonUnterminatedString), false;
    const char escaped = stop[1];
    p = stop + 2;
    switch (escaped) {
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'u': {
        if (end - p < 4) return Fail(start, kJsonUnterminatedString), false;
        int unit = Hex4(p);
        if (unit < 0) return Fail(static_cast<size_t>(stop - begin), kJsonBadValue), false;
        p += 4;
        uint32_t cp = static_cast<uint32_t>(unit);
        if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
          const int low = Hex4(p + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
            p += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacementCharacter;  // an unpaired surrogate
        AppendUtf8(out, cp);
        break;
      }
      default: out->push_back(escaped); break;  // \" \\ \/ and the lenient rest
    }
  }
}

bool LJsonParser::ReadScalar(std::string_view token, LJsonValue* value) {
  if (token.size() >= 4 && std::memcmp(token.data(), "true", 4) == 0) {
    value->SetBoolean(true);
    return true;
  }
  if (token.size() >= 5 && std::memcmp(token.data(), "false", 5) == 0) {
    value->SetBoolean(false);
    return true;
  }
  if (token == "null") {
    value->SetNull();
    return true;
  }
  uint64_t integer = 0;
  bool digitsOnly = !token.empty();
  for (char c : token) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit > 9 || integer > (uint64_t{INT64_MAX} - digit) / 10) {
      digitsOnly = false;
      break;
    }
    integer = integer * 10 + digit;
  }
  if (digitsOnly) {
    value->SetInteger(static_cast<int64_t>(integer));
    return true;
  }
  double real = 0.0;
  if (!ReadReal(token, &real)) return false;
  value->SetReal(real);
  return true;
}

// The member to fill for `name`: the earlier one of that name, emptied, or a
// new one at the end.
LJsonValue* LJsonParser::MemberFor(Frame& frame, std::string name) {
  std::vector<LJsonValue>& members = frame.container->children_;
  if (name.size() > kJsonMaxNameBytes) name = std::string(Utf8Prefix(name, kJsonMaxNameBytes));
  if (frame.index) {
    const auto [it, added] = frame.index->try_emplace(name, members.size());
    if (!added) {
      members[it->second].Clear();
      return &members[it->second];
    }
  } else {
    for (LJsonValue& member : members) {
      if (member.name_ == name) {
        member.Clear();
        return &member;
      }
    }
    if (members.size() >= kLinearMemberLookup) {
      frame.index = std::make_unique<std::unordered_map<std::string, size_t>>();
      for (size_t i = 0; i < members.size(); ++i) frame.index->emplace(members[i].name_, i);
      frame.index->emplace(name, members.size());
    }
  }
  LJsonValue& member = members.emplace_back();
  member.name_ = std::move(name);
  return &member;
}

int LJsonParser::Run(LJsonValue* result) {
  LJsonValue root;
  root.type_ = LJsonType::kArray;
  std::vector<Frame> frames;
  frames.push_back({&root, false, nullptr});
  std::string name;
  size_t pos = 0;
  const size_t size = text_.size();
  for (;;) {
    while (pos < size && (IsBlank(text_[pos]) || text_[pos] == ',')) ++pos;
    if (pos == size) break;
    if (progress_ && progress_->IsCancelled()) return kJsonCancelled;
    Frame& frame = frames.back();
    char c = text_[pos];
    if (c == '}' || c == ']') {
      if (frames.size() == 1) return Fail(pos, kJsonBadValue);
      frames.pop_back();
      ++pos;
      continue;
    }
    LJsonValue* target;
    if (frame.object) {
      const size_t nameAt = pos;
      if (c != '"') {
        size_t after = pos;
        while (after < size && text_[after] != ':' && !kTokenEnds.table[static_cast<unsigned char>(text_[after])]) ++after;
        after = SkipBlanks(after);
        return Fail(nameAt, after < size && text_[after] == ':' ? kJsonNotQuoted : kJsonBadValue);
      }
      if (!ReadString(&pos, &name)) return kJsonError;
      pos = SkipBlanks(pos);
      if (pos == size || text_[pos] != ':') return Fail(pos, kJsonBadValue);
      pos = SkipBlanks(pos + 1);
      if (pos == size) return Fail(pos, kJsonBadValue);
      target = MemberFor(frame, std::move(name));
      c = text_[pos];
    } else {
      target = &frame.container->children_.emplace_back();
    }
    if (c == '{' || c == '[') {
      if (frames.size() > kJsonMaxDepth) return Fail(pos, kJsonTooDeep);
      target->type_ = c == '{' ? LJsonType::kObject : LJsonType::kArray;
      frames.push_back({target, c == '{', nullptr});
      ++pos;
    } else if (c == '"') {
      if (!ReadString(&pos, &target->text_)) return kJsonError;
      target->type_ = LJsonType::kString;
    } else {
      const size_t end = TokenEnd(pos);
      if (!ReadScalar(text_.substr(pos, end - pos), target)) return Fail(pos, kJsonBadValue);
      pos = end;
    }
  }
  if (frames.size() > 1) return Fail(size, kJsonBadValue);  // a container left open
  if (root.children_.size() != 1) return Fail(size, kJsonNotOneRoot);
  *result = std::move(root.children_.front());
  return kJsonOk;
}

int LJsonValue::Parse(std::string_view text, LHttpProgress* progress, std::string* error) {
  LJsonParser parser(text, progress);
  LJsonValue parsed;
  const int result = parser.Run(&parsed);
  if (result == kJsonOk) {
    std::string name = std::move(name_);
    *this = std::move(parsed);
    name_ = std::move(name);
  } else if (result == kJsonError && error) {
    *error = JsonErrorText(text, parser.ErrorAt(), parser.Message());
  }
  return result;
}

int LJsonValue::Parse(std::u16string_view text, LHttpProgress* progress, std::string* error) {
  return Parse(std::string_view(Utf16ToUtf8(text)), progress, error);
}

std::span<const LJsonValue> LJsonValue::Members() const {
  if (type_ != LJsonType::kObject) return {};
  return children_;
}

std::span<const LJsonValue> LJsonValue::Elements() const {
  if (type_ != LJsonType::kArray) return {};
  return children_;
}

const LJsonValue* LJsonValue::Member(std::string_view name) const {
  for (const LJsonValue& member : Members())
    if (member.name_ == name) return &member;
  return nullptr;
}

void LJsonValue::Clear() {
  type_ = LJsonType::kUnset;
  kind_ = LJsonNumberKind::kNone;
  boolean_ = false;
  integer_ = 0;
  real_ = 0.0;
  text_.clear();
  children_.clear();
}

void LJsonValue::SetNull() {
  Clear();
  type_ = LJsonType::kNull;
}

void LJsonValue::SetInteger(int64_t value) {
  Clear();
  type_ = LJsonType::kNumber;
  kind_ = LJsonNumberKind::kInteger;
  integer_ = value;
}

void LJsonValue::SetReal(double value) {
  Clear();
  type_ = LJsonType::kNumber;
  kind_ = LJsonNumberKind::kReal;
  real_ = value;
}

void LJsonValue::SetBoolean(bool value) {
  Clear();
  type_ = LJsonType::kBoolean;
  boolean_ = value;
}

void LJsonValue::SetString(std::string value) {
  Clear();
  type_ = LJsonType::kString;
  text_ = std::move(value);
}

void LJsonValue::SetObject() {
  Clear();
  type_ = LJsonType::kObject;
}

void LJsonValue::SetArray() {
  Clear();
  type_ = LJsonType::kArray;
}

LJsonValue& LJsonValue::AddMember(std::string_view name, LJsonValue value) {
  const std::string_view cut = Utf8Prefix(name, kJsonMaxNameBytes);
  for (LJsonValue& member : children_) {
    if (member.name_ == cut) {
      member = std::move(value);
      member.name_ = std::string(cut);
      return member;
    }
  }
  LJsonValue& member = children_.emplace_back(std::move(value));
  member.name_ = std::string(cut);
  return member;
}

LJsonValue& LJsonValue::AddElement(LJsonValue value) {
  LJsonValue& element = children_.emplace_back(std::move(value));
  element.name_.clear();
  return element;
}

std::string JsonErrorText(std::string_view text, size_t offset, std::string_view message) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1;
  size_t column = 0;
  for (size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < offset && text[i + 1] == '\n') ++i;
      ++line;
      column = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column;  // a continuation byte belongs to the character before it
    }
  }
  std::string out = "Error near(" + std::to_string(line) + ":" + std::to_string(column) + "): ";
  out.append(message);
  return out;
}

}  // namespace aurivo
