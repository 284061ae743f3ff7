/*
 * Parses JSON text into an LJsonValue tree and implements the value's storage, copying and
 * building calls. LJsonParser reads the text in one iterative pass: a frame stack tracks open
 * containers, each new node goes onto a scratch vector, and closing a container relocates its
 * children byte for byte into one block in an LJsonArena. Names, long strings and child blocks of
 * a parsed document live in that arena, which the root owns and frees as a whole. Values built
 * with the Set and Add calls, and all copies, use heap blocks instead, and inArena_ plus a header
 * bit tell ReleaseValue what it must free.
 */
#include "net/JsonValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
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
    // Filled at compile time, so TokenEnd tests each byte with a single lookup.
    for (unsigned char c : {',', ']', '}', ' ', '\t', '\r', '\n'}) table[c] = true;
  }
};
constexpr TokenEnds kTokenEnds;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Any byte outside 0-9, a-f and A-F gives -1, and Hex4 then returns -1 for the whole group.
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

// One to four UTF-8 bytes for a code point up to 0x10FFFF: 0xE9, for example, becomes 0xC3 0xA9.
// ReadString replaces surrogates before calling.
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
    // (v - 0x01..01) & ~v & 0x80..80 is nonzero exactly when some byte of v is zero, but it does
    // not show which one, so the byte loop below finds the exact position.
    const uint64_t hit = ((quotes - kOnes) & ~quotes & kHighs) | ((slashes - kOnes) & ~slashes & kHighs);
    if (hit != 0) break;
    p += 8;
  }
  while (p < end && *p != '"' && *p != '\\') ++p;
  return p;
}

// A real number the way "%lf" reads it: an optional sign, decimal or
// hexadecimal digits, "inf" or "nan"; as much of the token as reads.
// Decimal numbers whose digits fit 2^53 and whose power of ten is at most
// 22 are exact as one multiplication or division of two exact doubles
// (Clinger, "How to read floating point numbers accurately", 1990); the
// rest go through from_chars.
bool ReadExactDecimal(const char* p, const char* end, double* value) {
  // 1e22 is the largest power of ten a double holds exactly, which is why the exponent is kept
  // within ±22.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  uint64_t mantissa = 0;
  int digits = 0;
  int exponent = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++digits, --exponent)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  // Fifteen digits keep the mantissa below 10^15, well under 2^53, so it converts to double
  // exactly; leading zeros count as digits.
  if (digits == 0 || digits > 15) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int written = 0;
    int count = 0;
    // A fifth exponent digit leaves p short of end, which sends the token to from_chars.
    for (; p < end && *p >= '0' && *p <= '9' && count < 4; ++p, ++count) written = written * 10 + (*p - '0');
    if (count == 0) return false;
    exponent += negative ? -written : written;
  }
  // Worked: "1.25e2" gives mantissa 125 and exponent -2 + 2 = 0, so 125; "0.5" gives 5 / 10.
  // Anything after the number, as in "1x", sends the token to from_chars.
  if (p != end || exponent < -22 || exponent > 22) return false;
  const double m = static_cast<double>(mantissa);
  *value = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
  return true;
}

bool ReadReal(std::string_view token, double* value) {
  const char* p = token.data();
  const char* end = p + token.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // A second sign, as in "-+1", is refused.
  if (p == end || *p == '+' || *p == '-') return false;
  if (double exact; ReadExactDecimal(p, end, &exact)) {
    *value = negative ? -exact : exact;
    return true;
  }
  std::chars_format format = std::chars_format::general;
  // from_chars reads hexadecimal without its "0x", so the prefix is skipped when a hex digit
  // follows it.
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) {
    format = std::chars_format::hex;
    p += 2;
  }
  double result = 0.0;
  const std::from_chars_result read = std::from_chars(p, end, result, format);
  // Only the part that reads counts: "12abc" gives 12, while a token with no readable start fails.
  if (read.ptr == p) return false;
  if (read.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, as strtod gives.
    const char* exponent = p;
    const char mark = format == std::chars_format::hex ? 'p' : 'e';
    while (exponent < read.ptr && (*exponent | 0x20) != mark) ++exponent;
    // The sign after the exponent mark decides: "1e-400" becomes 0.0 and "1e400" infinity.
    const bool tiny = exponent + 1 < read.ptr && exponent[1] == '-';
    result = tiny ? 0.0 : HUGE_VAL;
  }
  *value = negative ? -result : result;
  return true;
}

}  // namespace

// Values are built on one scratch stack: an open container's children lie
// above it, and when it closes they move into a vector of exactly their
// number. Each value is moved once and every container allocates once.
class LJsonParser {
public:
  LJsonParser(std::string_view text, LHttpProgress* progress) : text_(text), progress_(progress) {}

  // kJsonOk with the single root value in *root, or a failure with the
  // offset and the message.
  int Run(LJsonValue* root);
  [[nodiscard]] size_t ErrorAt() const { return errorAt_; }
  [[nodiscard]] std::string_view Message() const { return message_; }

private:
  // Marks the frame of the document itself, which has no node and is never closed.
  static constexpr size_t kRoot = SIZE_MAX;

  // One open container: its node in scratch_, and where its children start; every node from
  // firstChild to the top of scratch_ belongs to it.
  struct Frame {
    size_t container;   // index in the scratch stack (kRoot for the document)
    size_t firstChild;  // index in the scratch stack
    bool object;
    // Null until the object reaches kLinearMemberLookup members; then it maps each name to its
    // node's index in scratch_.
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
  bool ReadString(size_t* pos, std::string_view* out);
  static bool ReadScalar(std::string_view token, LJsonValue* value);
  LJsonValue* MemberFor(Frame& frame, std::string_view name);
  bool Close(Frame& frame);
  // Nodes made while parsing mark their name and text as arena storage, so Release never frees
  // them one by one. emplace_back may move scratch_, so a pointer into it holds only until the
  // next NewNode.
  LJsonValue& NewNode() {
    LJsonValue& node = scratch_.emplace_back();
    node.inArena_ = 1;
    return node;
  }
  // An earlier member of a repeated name, its value dropped (the arena
  // frees it with the rest).
  static LJsonValue* EmptiedForReuse(LJsonValue* node) {
    node->type_ = LJsonType::kUnset;
    node->kind_ = LJsonNumberKind::kNone;
    node->size_ = 0;
    std::memset(&node->payload_, 0, sizeof node->payload_);
    return node;
  }

  // Views from ReadString point into this text, so it must stay alive until Run returns.
  std::string_view text_;
  LHttpProgress* progress_;
  std::vector<LJsonValue> scratch_;
  std::unique_ptr<LJsonArena> arena_ = std::make_unique<LJsonArena>();
  std::string decoded_;  // a string with escapes, decoded
  size_t errorAt_ = 0;
  std::string_view message_;
};

// *pos is at the opening quote; on success it is just past the closing one
// and *out views the text: in the document when it holds no escape, else in
// decoded_ (until the next call).
bool LJsonParser::ReadString(size_t* pos, std::string_view* out) {
  const size_t start = *pos;
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  const char* p = begin + start + 1;
  const char* stop = FindQuoteOrBackslash(p, end);
  if (stop < end && *stop == '"') {  // the common case: nothing to decode
    *out = std::string_view(p, static_cast<size_t>(stop - p));
    *pos = static_cast<size_t>(stop - begin) + 1;
    // A node's size_ is 32 bits, so a longer string fails as kJsonBadValue at its opening quote.
    return out->size() <= UINT32_MAX || (Fail(start, kJsonBadValue), false);
  }
  decoded_.clear();
  for (;;) {
    // The scan stopped at a backslash or the end; the text before it is copied unchanged.
    if (stop == end) return Fail(start, kJsonUnterminatedString), false;
    decoded_.append(p, static_cast<size_t>(stop - p));
    if (*stop == '"') {
      *pos = static_cast<size_t>(stop - begin) + 1;
      *out = decoded_;
      return out->size() <= UINT32_MAX || (Fail(start, kJsonBadValue), false);
    }
    if (stop + 1 == end) return Fail(start, kJsonUnterminatedString), false;
    const char escaped = stop[1];
    p = stop + 2;
    switch (escaped) {
      case 'b': decoded_.push_back('\b'); break;
      case 'f': decoded_.push_back('\f'); break;
      case 'n': decoded_.push_back('\n'); break;
      case 'r': decoded_.push_back('\r'); break;
      case 't': decoded_.push_back('\t'); break;
      case 'u': {
        if (end - p < 4) return Fail(start, kJsonUnterminatedString), false;
        const int unit = Hex4(p);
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
        AppendUtf8(&decoded_, cp);
        break;
      }
      default: decoded_.push_back(escaped); break;  // \" \\ \/ and the lenient rest
    }
    stop = FindQuoteOrBackslash(p, end);
  }
}

// `value` is fresh (unset).
bool LJsonParser::ReadScalar(std::string_view token, LJsonValue* value) {
  if (token.size() >= 4 && std::memcmp(token.data(), "true", 4) == 0) {
    value->type_ = LJsonType::kBoolean;
    value->payload_.scalar = 1;
    return true;
  }
  if (token.size() >= 5 && std::memcmp(token.data(), "false", 5) == 0) {
    value->type_ = LJsonType::kBoolean;
    return true;
  }
  if (token == "null") {
    value->type_ = LJsonType::kNull;
    return true;
  }
  // Plain digits that fit int64 stay exact integers; a sign, fraction, exponent or larger value
  // goes to ReadReal, so "-5" is stored as the real -5.0.
  uint64_t integer = 0;
  bool digitsOnly = !token.empty();
  for (char c : token) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    // Bytes below '0' wrap to a large unsigned digit and fail too. The bound keeps integer * 10 +
    // digit within INT64_MAX: 9223372036854775807 stays an integer, 9223372036854775808 becomes a
    // real.
    if (digit > 9 || integer > (uint64_t{INT64_MAX} - digit) / 10) {
      digitsOnly = false;
      break;
    }
    integer = integer * 10 + digit;
  }
  value->type_ = LJsonType::kNumber;
  if (digitsOnly) {
    value->kind_ = LJsonNumberKind::kInteger;
    value->payload_.scalar = integer;
    return true;
  }
  double real = 0.0;
  if (!ReadReal(token, &real)) return false;
  value->kind_ = LJsonNumberKind::kReal;
  std::memcpy(&value->payload_.scalar, &real, sizeof real);
  return true;
}

// The member to fill for `name`: the earlier one of that name, emptied, or a
// new one on top of the stack.
LJsonValue* LJsonParser::MemberFor(Frame& frame, std::string_view name) {
  if (name.size() > kJsonMaxNameBytes) name = Utf8Prefix(name, kJsonMaxNameBytes);
  const size_t count = scratch_.size() - frame.firstChild;
  if (frame.index) {
    // try_emplace records scratch_.size(), the slot NewNode fills next, so a new name and its node
    // always agree.
    const auto [it, added] = frame.index->try_emplace(std::string(name), scratch_.size());
    if (!added) return EmptiedForReuse(&scratch_[it->second]);
  } else {
    // Only direct members lie above firstChild, because a nested container's children leave
    // scratch_ when it closes.
    for (size_t i = frame.firstChild; i < scratch_.size(); ++i) {
      if (scratch_[i].Name() == name) return EmptiedForReuse(&scratch_[i]);
    }
    // The first 24 members are found by scanning; adding the 25th builds the index from all of
    // them plus the new name, and later names use only the index.
    if (count >= kLinearMemberLookup) {
      frame.index = std::make_unique<std::unordered_map<std::string, size_t>>();
      for (size_t i = frame.firstChild; i < scratch_.size(); ++i) frame.index->emplace(std::string(scratch_[i].Name()), i);
      frame.index->emplace(std::string(name), scratch_.size());
    }
  }
  LJsonValue& member = NewNode();
  member.SetName(name, arena_.get());
  return &member;
}

bool LJsonParser::Close(Frame& frame) {
  const size_t count = scratch_.size() - frame.firstChild;
  // A node counts its children in 32 bits.
  if (count > UINT32_MAX) return false;
  if (frame.container != kRoot)
    scratch_[frame.container].AdoptChildren(scratch_.data() + frame.firstChild, count, arena_.get());
  // Erasing destroys the moved-from nodes, which AdoptChildren left all zero, so nothing is freed
  // twice.
  scratch_.erase(scratch_.begin() + static_cast<std::ptrdiff_t>(frame.firstChild), scratch_.end());
  return true;
}

int LJsonParser::Run(LJsonValue* result) {
  scratch_.reserve(256);
  std::vector<Frame> frames;
  frames.push_back({kRoot, 0, false, nullptr});
  std::string_view name;
  size_t pos = 0;
  const size_t size = text_.size();
  for (;;) {
    while (pos < size && (IsBlank(text_[pos]) || text_[pos] == ',')) ++pos;
    if (pos == size) break;
    // The stop check runs once per token.
    if (progress_ && progress_->IsCancelled()) return kJsonCancelled;
    Frame& frame = frames.back();
    char c = text_[pos];
    if (c == '}' || c == ']') {
      // A closing bracket with no container open fails at its offset.
      if (frames.size() == 1) return Fail(pos, kJsonBadValue);
      if (!Close(frame)) return Fail(pos, kJsonBadValue);
      frames.pop_back();
      ++pos;
      continue;
    }
    LJsonValue* target;
    if (frame.object) {
      const size_t nameAt = pos;
      if (c != '"') {
        // An unquoted name is reported as kJsonNotQuoted only when a ":" follows it; otherwise it
        // is a bad value.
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
      // name may view decoded_, so MemberFor copies it into the arena before the value's
      // ReadString overwrites that buffer.
      target = MemberFor(frame, name);
      c = text_[pos];
    } else {
      target = &NewNode();
    }
    if (c == '{' || c == '[') {
      // frames also holds the root frame, so at most kJsonMaxDepth containers are open at once.
      if (frames.size() > kJsonMaxDepth) return Fail(pos, kJsonTooDeep);
      target->type_ = c == '{' ? LJsonType::kObject : LJsonType::kArray;
      // The container is kept as an index because later nodes may move scratch_.
      const size_t container = static_cast<size_t>(target - scratch_.data());
      frames.push_back({container, scratch_.size(), c == '{', nullptr});
      ++pos;
    } else if (c == '"') {
      std::string_view text;
      if (!ReadString(&pos, &text)) return kJsonError;
      target->type_ = LJsonType::kString;
      // SetText copies into the arena, since the view points into decoded_ or the document.
      target->SetText(text, arena_.get());
    } else {
      const size_t end = TokenEnd(pos);
      if (!ReadScalar(text_.substr(pos, end - pos), target)) return Fail(pos, kJsonBadValue);
      pos = end;
    }
  }
  if (frames.size() > 1) return Fail(size, kJsonBadValue);  // a container left open
  // Blank text leaves no value and several top-level values leave more than one; both fail here.
  if (scratch_.size() != 1) return Fail(size, kJsonNotOneRoot);
  LJsonValue& root = scratch_.front();
  // The root leaves scratch_, so its storage no longer counts as the arena's; it has no name,
  // since it is no member.
  root.inArena_ = 0;
  if (root.HoldsChildren()) {
    root.payload_.block.arena = arena_.release();  // the root frees the document
  } else if (root.type_ == LJsonType::kString) {
    // A long root string's text sits in the arena, which is freed with the parser, so it is copied
    // to the heap; numbers and literals need nothing.
    const std::string text(root.Text());
    root.SetText(text);
  }
  *result = std::move(root);
  return kJsonOk;
}

int LJsonValue::Parse(std::string_view text, LHttpProgress* progress, std::string* error) {
  LJsonParser parser(text, progress);
  LJsonValue parsed;
  const int result = parser.Run(&parsed);
  if (result == kJsonOk) {
    // The value keeps its own name across a successful parse, since the parsed root has none; on
    // any failure it stays unchanged, and only kJsonError fills *error.
    const std::string name(Name());
    *this = std::move(parsed);
    SetName(name);
  } else if (result == kJsonError && error) {
    *error = JsonErrorText(text, parser.ErrorAt(), parser.Message());
  }
  return result;
}

int LJsonValue::Parse(std::u16string_view text, LHttpProgress* progress, std::string* error) {
  // The text is converted to UTF-8 first, so error positions refer to the converted text.
  return Parse(std::string_view(Utf16ToUtf8(text)), progress, error);
}

namespace {

// A children block: its capacity (the top bit set for a block in an arena),
// then the nodes.
constexpr size_t kBlockHeader = 16;
// AdoptChildren sets this bit, and ReleaseValue and Append then never pass that block to
// FreeBlock.
constexpr uint64_t kArenaBlock = uint64_t{1} << 63;

LJsonValue* PlaceBlock(char* raw, uint64_t capacity) {
  std::memcpy(raw, &capacity, sizeof capacity);
  return reinterpret_cast<LJsonValue*>(raw + kBlockHeader);
}

// Raw storage with the header in front; nodes are placed with placement new or memcpy, and
// FreeBlock returns the memory without running destructors.
LJsonValue* AllocateBlock(size_t capacity) {
  return PlaceBlock(static_cast<char*>(::operator new(kBlockHeader + capacity * sizeof(LJsonValue))), capacity);
}

uint64_t BlockHeader(const LJsonValue* items) {
  uint64_t header;
  std::memcpy(&header, reinterpret_cast<const char*>(items) - kBlockHeader, sizeof header);
  return header;
}

size_t BlockCapacity(const LJsonValue* items) { return static_cast<size_t>(BlockHeader(items) & ~kArenaBlock); }
bool BlockInArena(const LJsonValue* items) { return (BlockHeader(items) & kArenaBlock) != 0; }

void FreeBlock(LJsonValue* items) { ::operator delete(reinterpret_cast<char*>(items) - kBlockHeader); }

}  // namespace

// Bump allocation in 64 KiB chunks (kept under the C library's mmap
// threshold); larger requests get a chunk of their own.
class LJsonArena {
public:
  // Each request is rounded up to 16 bytes, so 20 takes 32; when the current chunk is too short a
  // new one starts and the rest of the old one stays unused.
  char* Allocate(size_t bytes) {
    bytes = (bytes + 15) & ~size_t{15};
    if (bytes > left_) {
      const size_t size = std::max(bytes, kChunk);
      chunks_.push_back(std::make_unique<char[]>(size));
      next_ = chunks_.back().get();
      left_ = size;
    }
    char* out = next_;
    next_ += bytes;
    left_ -= bytes;
    return out;
  }

private:
  static constexpr size_t kChunk = 64 * 1024 - 64;
  // Memory goes back only when the arena is destroyed, all chunks at once.
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// Zeroes every field without freeing anything: used once the fields were moved elsewhere, or
// before any were set.
void LJsonValue::Reset() {
  type_ = LJsonType::kUnset;
  kind_ = LJsonNumberKind::kNone;
  nameSize_ = 0;
  inArena_ = 0;
  size_ = 0;
  name_.heap = nullptr;
  std::memset(&payload_, 0, sizeof payload_);
}

// Frees what the value owns apart from its name. An arena node owns nothing here; a value with
// children owns its heap block and nodes, and a parsed root also owns the arena.
void LJsonValue::ReleaseValue() {
  if (inArena_) return;
  if (type_ == LJsonType::kString && size_ > kInlineText) {
    delete[] payload_.text;
  } else if (HoldsChildren()) {
    if (LJsonValue* children = Children()) {
      if (!BlockInArena(children)) {  // an arena block holds arena nodes only
        for (uint32_t i = 0; i < size_; ++i) children[i].~LJsonValue();
        FreeBlock(children);
      }
    }
    // The arena pointer is set only on a parsed root; values built with Set and Add keep it zero,
    // and deleting null does nothing.
    delete payload_.block.arena;
  }
}

void LJsonValue::Release() {
  if (nameSize_ > kInlineName && !inArena_) delete[] name_.heap;
  ReleaseValue();
}

void LJsonValue::Clear() {
  if (inArena_) {  // the arena is someone else's: keep only a copy of the name
    const std::string name(Name());
    Reset();
    SetName(name);
    return;
  }
  // The name storage is kept; only the value goes.
  ReleaseValue();
  type_ = LJsonType::kUnset;
  kind_ = LJsonNumberKind::kNone;
  size_ = 0;
  std::memset(&payload_, 0, sizeof payload_);
}

// Takes every field bit for bit; Reset leaves the source empty, so it frees nothing later.
LJsonValue::LJsonValue(LJsonValue&& other) noexcept
    : type_(other.type_), kind_(other.kind_), nameSize_(other.nameSize_), inArena_(other.inArena_),
      size_(other.size_), name_(other.name_), payload_(other.payload_) {
  other.Reset();
}

LJsonValue& LJsonValue::operator=(LJsonValue&& other) noexcept {
  if (this != &other) {
    // Release frees this value's own name and value before the fields are overwritten.
    Release();
    type_ = other.type_;
    kind_ = other.kind_;
    nameSize_ = other.nameSize_;
    inArena_ = other.inArena_;
    size_ = other.size_;
    name_ = other.name_;
    payload_ = other.payload_;
    other.Reset();
  }
  return *this;
}

// A deep copy onto the heap, never into an arena, so it stands alone even when other is an arena
// node; a child block gets exactly size_ slots.
LJsonValue::LJsonValue(const LJsonValue& other) {
  Reset();
  SetName(other.Name());
  type_ = other.type_;
  kind_ = other.kind_;
  if (type_ == LJsonType::kString) {
    SetText(other.Text());
  } else if (const LJsonValue* from = other.Children()) {
    payload_.block.children = AllocateBlock(other.size_);
    for (uint32_t i = 0; i < other.size_; ++i) new (payload_.block.children + i) LJsonValue(from[i]);
    size_ = other.size_;
  } else if (!HoldsChildren()) {
    payload_.scalar = other.payload_.scalar;
  }
}

LJsonValue& LJsonValue::operator=(const LJsonValue& other) {
  if (this != &other) {
    // Copying before the move means a throwing copy leaves *this as it was.
    LJsonValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The name is cut to kJsonMaxNameBytes; up to kInlineName bytes it lives inside the node, longer
// ones go to the arena when one is given, else to the heap.
void LJsonValue::SetName(std::string_view name, LJsonArena* arena) {
  name = Utf8Prefix(name, kJsonMaxNameBytes);
  if (nameSize_ > kInlineName && !inArena_) delete[] name_.heap;
  nameSize_ = static_cast<uint16_t>(name.size());
  if (name.size() <= kInlineName) {
    if (!name.empty()) std::memcpy(name_.bytes, name.data(), name.size());
  } else {
    name_.heap = arena ? arena->Allocate(name.size()) : new char[name.size()];
    std::memcpy(name_.heap, name.data(), name.size());
  }
}

// Text up to kInlineText bytes goes inline. Earlier heap text is not freed here, so callers first
// clear the value or pass a fresh or arena node.
void LJsonValue::SetText(std::string_view text, LJsonArena* arena) {
  if (text.size() > UINT32_MAX) text = text.substr(0, UINT32_MAX);
  size_ = static_cast<uint32_t>(text.size());
  if (text.size() <= kInlineText) {
    if (!text.empty()) std::memcpy(payload_.bytes, text.data(), text.size());
  } else {
    payload_.text = arena ? arena->Allocate(text.size()) : new char[text.size()];
    std::memcpy(payload_.text, text.data(), text.size());
  }
}

std::string_view LJsonValue::Name() const {
  // nameSize_ alone decides where the bytes are, so SetName must keep it in step with name_.
  return {nameSize_ <= kInlineName ? name_.bytes : name_.heap, nameSize_};
}

std::string_view LJsonValue::Text() const {
  if (type_ != LJsonType::kString) return {};
  return {size_ <= kInlineText ? payload_.bytes : payload_.text, size_};
}

// Relocates count finished nodes from scratch_ into one new arena block flagged as such; zero
// children leave Children null.
void LJsonValue::AdoptChildren(LJsonValue* from, size_t count, LJsonArena* arena) {
  if (count == 0) return;
  // A node owns only blocks, never pointers into itself, so its bytes may
  // move; the all-zero bytes left behind are the empty node.
  const size_t bytes = count * sizeof(LJsonValue);
  payload_.block.children = PlaceBlock(arena->Allocate(kBlockHeader + bytes), count | kArenaBlock);
  std::memcpy(static_cast<void*>(payload_.block.children), static_cast<const void*>(from), bytes);
  std::memset(static_cast<void*>(from), 0, bytes);
  size_ = static_cast<uint32_t>(count);
}

LJsonValue& LJsonValue::Append(LJsonValue value) {
  if (inArena_) Clear();  // not reached through the public calls; keeps ownership simple
  LJsonValue* children = Children();
  const size_t capacity = children ? BlockCapacity(children) : 0;
  if (size_ == capacity) {
    // Arena nodes move over unchanged (the arena stays with this node).
    LJsonValue* grown = AllocateBlock(capacity ? capacity * 2 : 4);
    if (size_) std::memcpy(static_cast<void*>(grown), static_cast<const void*>(children), size_ * sizeof(LJsonValue));
    // A block from the arena is left to the arena.
    if (children && !BlockInArena(children)) FreeBlock(children);
    payload_.block.children = children = grown;
  }
  return *new (children + size_++) LJsonValue(std::move(value));
}

// A real is truncated toward zero and clamped: 2.9 gives 2, -2.9 gives -2, 1e19 gives INT64_MAX,
// NaN gives 0; anything that is not a number gives 0.
int64_t LJsonValue::Integer() const {
  if (kind_ == LJsonNumberKind::kInteger) return static_cast<int64_t>(payload_.scalar);
  if (kind_ != LJsonNumberKind::kReal) return 0;
  const double real = Real();
  if (std::isnan(real)) return 0;
  if (real >= 9223372036854775807.0) return INT64_MAX;
  if (real <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(real);
}

double LJsonValue::Real() const {
  // Integers are stored as the bits of an int64, so they convert back signed.
  if (kind_ == LJsonNumberKind::kInteger) return static_cast<double>(static_cast<int64_t>(payload_.scalar));
  if (kind_ != LJsonNumberKind::kReal) return 0.0;
  double real;
  std::memcpy(&real, &payload_.scalar, sizeof real);
  return real;
}

std::span<const LJsonValue> LJsonValue::Members() const {
  // A value of another type gives an empty span rather than failing.
  if (type_ != LJsonType::kObject) return {};
  return {Children(), size_};
}

std::span<const LJsonValue> LJsonValue::Elements() const {
  if (type_ != LJsonType::kArray) return {};
  return {Children(), size_};
}

const LJsonValue* LJsonValue::Member(std::string_view name) const {
  // Linear and first match; the parser merges repeated names, so in a parsed object the first
  // match is the only one.
  for (const LJsonValue& member : Members())
    if (member.Name() == name) return &member;
  return nullptr;
}

void LJsonValue::SetNull() {
  // Each setter clears the old value first and keeps the name.
  Clear();
  type_ = LJsonType::kNull;
}

void LJsonValue::SetInteger(int64_t value) {
  Clear();
  type_ = LJsonType::kNumber;
  kind_ = LJsonNumberKind::kInteger;
  payload_.scalar = static_cast<uint64_t>(value);
}

void LJsonValue::SetReal(double value) {
  Clear();
  type_ = LJsonType::kNumber;
  kind_ = LJsonNumberKind::kReal;
  std::memcpy(&payload_.scalar, &value, sizeof value);
}

void LJsonValue::SetBoolean(bool value) {
  Clear();
  type_ = LJsonType::kBoolean;
  payload_.scalar = value ? 1 : 0;
}

void LJsonValue::SetString(std::string_view value) {
  Clear();
  type_ = LJsonType::kString;
  SetText(value);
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
  // A name already present is replaced in place, keeping its position; otherwise the value is
  // appended.
  if (LJsonValue* children = Children()) {
    for (uint32_t i = 0; i < size_; ++i) {
      if (children[i].Name() == cut) {
        // Copied before the move, because cut may view a name inside children[i] or inside value.
        const std::string kept(cut);
        children[i] = std::move(value);
        children[i].SetName(kept);
        return children[i];
      }
    }
  }
  const std::string kept(cut);  // `name` may live in `value`
  LJsonValue& member = Append(std::move(value));
  member.SetName(kept);
  return member;
}

LJsonValue& LJsonValue::AddElement(LJsonValue value) {
  LJsonValue& element = Append(std::move(value));
  // Elements carry no name, whatever name the value had.
  element.SetName({});
  return element;
}

// Lines count from 1, and the column is the number of characters before the offset on its line: in
// "{\n  x", offset 4 gives "Error near(2:2): ".
std::string JsonErrorText(std::string_view text, size_t offset, std::string_view message) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1;
  size_t column = 0;
  for (size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      // A CR LF pair counts as one line end.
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
