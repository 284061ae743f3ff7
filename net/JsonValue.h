// A JSON value tree with a lenient parser (RFC 8259 text, read the way the
// cloud services' replies need it) that reports where an error stands.
//
// Leniency, deliberately kept: commas are optional between values; either
// closing bracket ends the open container; "true"/"false" are recognised by
// their first 4 or 5 characters; a number token is read as far as it reads
// as a number; an unknown escape stands for the character after the
// backslash; a repeated member name keeps one member holding the last value.
// Refused: an unterminated string, an unreadable value, a name that is not a
// quoted string, an unclosed container, anything but exactly one root value,
// and nesting deeper than kJsonMaxDepth.
//
// Numbers: a token of decimal digits only is a 64-bit integer (a real when it
// does not fit); any other number, a leading minus sign included, is a real.
//
// The parser keeps its own stack (no recursion), so deep input cannot
// overflow the thread's stack. Values are plain data: one owner, no sharing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace aurivo {

class LHttpProgress;
class LJsonArena;

enum class LJsonType : uint8_t { kUnset = 0, kNull = 1, kNumber = 2, kString = 3, kBoolean = 4, kArray = 5, kObject = 6 };
enum class LJsonNumberKind : uint8_t { kNone = 0, kReal = 1, kInteger = 2 };

// Results of LJsonValue::Parse.
inline constexpr int kJsonOk = 0;
inline constexpr int kJsonCancelled = 1;
inline constexpr int kJsonError = 2;

// Containers nested deeper than this are refused.
inline constexpr size_t kJsonMaxDepth = 1000;
// Member names are cut to this many bytes (at a character boundary).
inline constexpr size_t kJsonMaxNameBytes = 259;

// The parser's messages.
inline constexpr std::string_view kJsonUnterminatedString = "문자열은 큰 따옴표로 구분되지 않습니다.";
inline constexpr std::string_view kJsonBadValue = "값을 구문분석하는데 실패했습니다.";
inline constexpr std::string_view kJsonNotOneRoot = "정확히 하나의 루트 값이어야 합니다.";
inline constexpr std::string_view kJsonNotQuoted = "텍스트는 큰 따옴표로 묶여있지 않습니다.";
inline constexpr std::string_view kJsonTooDeep = "JSON 값의 중첩이 너무 깊습니다.";

// One node, 32 bytes: names of up to 8 bytes and strings of up to 16 are
// kept inside the node, longer ones and the children in blocks of their own.
// A parsed document keeps all its blocks in one arena owned by its root
// container, so it is built and freed in large pieces; values built or
// changed through the Set/Add calls own their blocks one by one. A 20 MB
// document becomes a few million nodes, so the size is what sets the speed.
class LJsonValue {
public:
  LJsonValue() noexcept { Reset(); }
  ~LJsonValue() { Release(); }
  LJsonValue(LJsonValue&& other) noexcept;
  LJsonValue& operator=(LJsonValue&& other) noexcept;
  LJsonValue(const LJsonValue& other);
  LJsonValue& operator=(const LJsonValue& other);

  // Parses a whole document. On success (kJsonOk) the document's root value
  // replaces this value (its name stays); otherwise this value is left
  // unchanged and, for an error, `error` (when given) receives
  // "Error near(LINE:COLUMN): MESSAGE" (line from 1, column in characters
  // from 0). `progress`, when given, is asked IsCancelled() once per token.
  [[nodiscard]] int Parse(std::string_view text, LHttpProgress* progress = nullptr, std::string* error = nullptr);
  // The same rules over UTF-16 text; strings are kept as UTF-8 here as well.
  [[nodiscard]] int Parse(std::u16string_view text, LHttpProgress* progress = nullptr, std::string* error = nullptr);

  [[nodiscard]] LJsonType Type() const { return type_; }
  [[nodiscard]] LJsonNumberKind NumberKind() const { return kind_; }
  [[nodiscard]] bool IsNull() const { return type_ == LJsonType::kNull; }
  // A real number reads as an integer cut toward zero and held to the
  // 64-bit range (NaN reads as 0); other types read as 0, 0.0 and false.
  [[nodiscard]] int64_t Integer() const;
  [[nodiscard]] double Real() const;
  [[nodiscard]] bool Boolean() const { return type_ == LJsonType::kBoolean && payload_.scalar != 0; }
  // The unescaped string value (UTF-8); empty for other types. Valid while
  // the value lives and is not changed or moved.
  [[nodiscard]] std::string_view Text() const;
  // The member name when this value is an object member.
  [[nodiscard]] std::string_view Name() const;

  // Members of an object, elements of an array, in document order (empty
  // for other types).
  [[nodiscard]] std::span<const LJsonValue> Members() const;
  [[nodiscard]] std::span<const LJsonValue> Elements() const;
  // The member of that name (compared byte for byte), or nullptr.
  [[nodiscard]] const LJsonValue* Member(std::string_view name) const;

  void SetNull();
  void SetInteger(int64_t value);
  void SetReal(double value);
  void SetBoolean(bool value);
  void SetString(std::string_view value);
  void SetObject();
  void SetArray();
  // Appends to an object (replacing a member of the same name) or an array.
  LJsonValue& AddMember(std::string_view name, LJsonValue value);
  LJsonValue& AddElement(LJsonValue value);

private:
  friend class LJsonParser;
  static constexpr size_t kInlineName = 8;
  static constexpr size_t kInlineText = 16;

  void Reset();              // to unset, no name, owning nothing
  void Release();            // frees what the node owns (name included)
  void ReleaseValue();       // frees the value's text or children, keeps the name
  void Clear();              // back to unset, the name kept (moved out of an arena)
  void SetName(std::string_view name, LJsonArena* arena = nullptr);
  void SetText(std::string_view text, LJsonArena* arena = nullptr);  // at most UINT32_MAX bytes
  [[nodiscard]] bool HoldsChildren() const { return type_ == LJsonType::kArray || type_ == LJsonType::kObject; }
  [[nodiscard]] LJsonValue* Children() const { return HoldsChildren() && size_ ? payload_.block.children : nullptr; }
  // Gives the node `count` children moved from `from` (a fresh container),
  // in a block of the arena.
  void AdoptChildren(LJsonValue* from, size_t count, LJsonArena* arena);
  LJsonValue& Append(LJsonValue value);

  LJsonType type_;
  LJsonNumberKind kind_;
  uint16_t nameSize_ : 15;
  uint16_t inArena_ : 1;  // name, text and blocks, here and below, belong to an arena another node frees
  uint32_t size_;  // text bytes, or the number of children
  union {
    char bytes[kInlineName];
    char* heap;
  } name_;
  union {
    uint64_t scalar;  // the integer, the bits of the double, or the boolean
    char bytes[kInlineText];
    char* text;
    struct {
      LJsonValue* children;  // a block with its capacity in front
      LJsonArena* arena;     // owned: the arena of a parsed document's root
    } block;
  } payload_;
};

// "Error near(LINE:COLUMN): MESSAGE" for a byte offset of UTF-8 text: lines
// end at "\n", "\r" or "\r\n"; the column counts characters.
[[nodiscard]] std::string JsonErrorText(std::string_view text, size_t offset, std::string_view message);

}  // namespace aurivo
