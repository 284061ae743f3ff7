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

class LJsonValue {
public:
  LJsonValue() = default;
  ~LJsonValue() = default;
  LJsonValue(LJsonValue&&) noexcept = default;
  LJsonValue& operator=(LJsonValue&&) noexcept = default;
  LJsonValue(const LJsonValue&) = default;
  LJsonValue& operator=(const LJsonValue&) = default;

  // Parses a whole document. On success (kJsonOk) the document's root value
  // replaces this value; otherwise this value is left unchanged and, for an
  // error, `error` (when given) receives "Error near(LINE:COLUMN): MESSAGE"
  // (line from 1, column in characters from 0). `progress`, when given, is
  // asked IsCancelled() once per token.
  [[nodiscard]] int Parse(std::string_view text, LHttpProgress* progress = nullptr, std::string* error = nullptr);
  // The same rules over UTF-16 text; strings are kept as UTF-8 here as well.
  [[nodiscard]] int Parse(std::u16string_view text, LHttpProgress* progress = nullptr, std::string* error = nullptr);

  [[nodiscard]] LJsonType Type() const { return type_; }
  [[nodiscard]] LJsonNumberKind NumberKind() const { return kind_; }
  [[nodiscard]] bool IsNull() const { return type_ == LJsonType::kNull; }
  [[nodiscard]] int64_t Integer() const { return kind_ == LJsonNumberKind::kInteger ? integer_ : static_cast<int64_t>(real_); }
  [[nodiscard]] double Real() const { return kind_ == LJsonNumberKind::kReal ? real_ : static_cast<double>(integer_); }
  [[nodiscard]] bool Boolean() const { return boolean_; }
  // The unescaped string value (UTF-8).
  [[nodiscard]] const std::string& Text() const { return text_; }
  // The member name when this value is an object member.
  [[nodiscard]] const std::string& Name() const { return name_; }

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
  void SetString(std::string value);
  void SetObject();
  void SetArray();
  // Appends to an object (replacing a member of the same name) or an array.
  LJsonValue& AddMember(std::string_view name, LJsonValue value);
  LJsonValue& AddElement(LJsonValue value);

private:
  friend class LJsonParser;
  void Clear();

  LJsonType type_ = LJsonType::kUnset;
  LJsonNumberKind kind_ = LJsonNumberKind::kNone;
  bool boolean_ = false;
  int64_t integer_ = 0;
  double real_ = 0.0;
  std::string text_;
  std::string name_;
  std::vector<LJsonValue> children_;  // members of an object or elements of an array
};

// "Error near(LINE:COLUMN): MESSAGE" for a byte offset of UTF-8 text: lines
// end at "\n", "\r" or "\r\n"; the column counts characters.
[[nodiscard]] std::string JsonErrorText(std::string_view text, size_t offset, std::string_view message);

}  // namespace aurivo
