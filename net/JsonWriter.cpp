/*
 * Builds JSON text in one string as calls arrive: each Begin, value and End call appends its piece
 * to output_, and needComma_ carries from call to call whether the next piece needs a leading
 * comma. Names and string values pass through AppendJsonEscaped, and the UTF-16 overloads convert
 * to UTF-8 and forward to the UTF-8 ones. Nesting is not tracked, so callers must pair each Begin
 * with its End and give names only inside objects. Take hands over the text and readies the writer
 * for a new document.
 */
#include "net/JsonWriter.h"

#include "net/JsonValue.h"
#include "platform/Utf16.h"
#include "platform/Utf8.h"

namespace aurivo {
namespace {

// Cuts at the kJsonMaxNameBytes limit that LJsonValue also applies to member names. The returned
// string is a temporary in the forwarding overloads, so it lives until the end of that full
// expression and the view passed on stays valid for the whole call.
std::string NameOf(std::u16string_view name) {
  const std::string utf8 = Utf16ToUtf8(name);
  return std::string(Utf8Prefix(utf8, kJsonMaxNameBytes));
}

}  // namespace

void AppendJsonEscaped(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t plain = 0;  // start of the run copied as it is
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c != '"' && c != '\\') continue;
    out->append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case 8: out->append("\\b"); break;
      case 9: out->append("\\t"); break;
      case 10: out->append("\\n"); break;
      case 12: out->append("\\f"); break;
      case 13: out->append("\\r"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out->append(escape, sizeof escape);
      }
    }
  }
  out->append(text.data() + plain, text.size() - plain);
}

void LJsonWriter::Separate() {
  if (needComma_) output_.push_back(',');
}

void LJsonWriter::Name(std::string_view name) {
  output_.push_back('"');
  AppendJsonEscaped(&output_, name);
  output_.append("\":");
}

void LJsonWriter::BeginObject() {
  Separate();
  output_.push_back('{');
  // Cleared so the container's first member or element gets no comma.
  needComma_ = false;
}

void LJsonWriter::BeginObject(std::string_view name) {
  Separate();
  Name(name);
  output_.push_back('{');
  needComma_ = false;
}

void LJsonWriter::BeginObject(std::u16string_view name) { BeginObject(std::string_view(NameOf(name))); }

void LJsonWriter::BeginArray() {
  Separate();
  output_.push_back('[');
  needComma_ = false;
}

void LJsonWriter::BeginArray(std::string_view name) {
  Separate();
  Name(name);
  output_.push_back('[');
  needComma_ = false;
}

void LJsonWriter::BeginArray(std::u16string_view name) { BeginArray(std::string_view(NameOf(name))); }

void LJsonWriter::String(std::string_view name, std::string_view value) {
  Separate();
  Name(name);
  output_.push_back('"');
  AppendJsonEscaped(&output_, value);
  output_.push_back('"');
  needComma_ = true;
}

void LJsonWriter::String(std::u16string_view name, std::u16string_view value) {
  String(std::string_view(NameOf(name)), std::string_view(Utf16ToUtf8(value)));
}

void LJsonWriter::String(std::string_view value) {
  Separate();
  output_.push_back('"');
  AppendJsonEscaped(&output_, value);
  output_.push_back('"');
  needComma_ = true;
}

void LJsonWriter::String(std::u16string_view value) { String(std::string_view(Utf16ToUtf8(value))); }

void LJsonWriter::Bool(std::string_view name, bool value) {
  Separate();
  Name(name);
  output_.append(value ? "true" : "false");
  needComma_ = true;
}

void LJsonWriter::Bool(bool value) {
  Separate();
  output_.append(value ? "true" : "false");
  needComma_ = true;
}

void LJsonWriter::Limit(int32_t value) {
  Separate();
  Name("limit");
  output_.append(std::to_string(value));
  needComma_ = true;
}

void LJsonWriter::EndObject() {
  output_.push_back('}');
  // Set so a sibling that follows the closed container is separated from it.
  needComma_ = true;
}

void LJsonWriter::EndArray() {
  output_.push_back(']');
  needComma_ = true;
}

std::string LJsonWriter::Take() {
  // Reset so the next document does not open with a comma.
  needComma_ = false;
  std::string out = std::move(output_);
  // A moved-from string is valid but its contents are unspecified, so it is emptied before new
  // appends.
  output_.clear();
  return out;
}

}  // namespace aurivo
