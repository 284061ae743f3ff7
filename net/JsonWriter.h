// Appends JSON text (RFC 8259) to a growing byte string: objects, arrays,
// strings, booleans and the "limit" member the cloud requests carry.
//
// Every call first appends "," when the previous one left a value to
// separate from; Begin* clears that, values and End* set it. Names and
// values are UTF-8; UTF-16 overloads convert first, cutting names to
// kJsonMaxNameBytes bytes at a character boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace aurivo {

// Appends `text` escaped for a JSON string: '"' and '\\' get a backslash,
// 8, 9, 10, 12 and 13 become \b \t \n \f \r, other bytes below 32 become
// \u00XX (upper-case hexadecimal); '/' and bytes from 128 on are copied.
void AppendJsonEscaped(std::string* out, std::string_view text);

class LJsonWriter {
public:
  void BeginObject();
  void BeginObject(std::string_view name);
  void BeginObject(std::u16string_view name);
  void BeginArray();
  void BeginArray(std::string_view name);
  void BeginArray(std::u16string_view name);
  // A member, or with one argument an array element.
  void String(std::string_view name, std::string_view value);
  void String(std::u16string_view name, std::u16string_view value);
  void String(std::string_view value);
  void String(std::u16string_view value);
  void Bool(std::string_view name, bool value);
  void Bool(bool value);
  // "limit": value.
  void Limit(int32_t value);
  void EndObject();
  void EndArray();

  [[nodiscard]] const std::string& Text() const { return output_; }
  [[nodiscard]] std::string Take();

private:
  void Separate();
  void Name(std::string_view name);

  std::string output_;
  bool needComma_ = false;
};

}  // namespace aurivo
