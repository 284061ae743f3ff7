// The writer: escaping, separators, and that what it writes reads back.
#include <gtest/gtest.h>

#include <string>

#include "net/JsonValue.h"
#include "net/JsonWriter.h"

namespace aurivo {
namespace {

struct EscapeCase {
  const char* name;
  std::string in;
  std::string out;
};

class JsonEscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapeTest, Escapes) {
  // The "<" already in the string shows that AppendJsonEscaped appends to what the string holds
  // rather than replacing it.
  std::string out = "<";
  AppendJsonEscaped(&out, GetParam().in);
  EXPECT_EQ(out, "<" + GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, JsonEscapeTest,
    testing::Values(EscapeCase{"quote_and_newline", "a\"b\nc", "a\\\"b\\nc"},
                    EscapeCase{"backslash", "C:\\x", "C:\\\\x"},
                    EscapeCase{"named_controls", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
                    EscapeCase{"other_controls", std::string("\x01\x0b\x1f\0", 4), "\\u0001\\u000B\\u001F\\u0000"},
                    EscapeCase{"slash_del_and_utf8_copied", "/\x7f녹음", "/\x7f녹음"},
                    EscapeCase{"empty", "", ""}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// Commas go between members and elements but never straight after BeginObject or BeginArray.
// Parsing the text back checks that it is valid JSON holding the same values.
TEST(JsonWriterTest, SeparatesValuesAndNotContainerStarts) {
  LJsonWriter w;
  w.BeginObject();
  w.String("name", "녹음 \"1\"");
  w.Bool("shared", true);
  // Limit writes its number under the key "limit", as the expected text shows.
  w.Limit(100);
  w.BeginArray("items");
  w.String("a");
  w.BeginObject();
  w.Bool("x", false);
  w.EndObject();
  w.Bool(true);
  w.EndArray();
  w.BeginObject("empty");
  w.EndObject();
  w.EndObject();
  EXPECT_EQ(w.Text(),
            R"({"name":"녹음 \"1\"","shared":true,"limit":100,"items":["a",{"x":false},true],"empty":{}})");

  LJsonValue back;
  ASSERT_EQ(back.Parse(std::string_view(w.Text())), kJsonOk);
  EXPECT_EQ(back.Member("name")->Text(), "녹음 \"1\"");
  EXPECT_EQ(back.Member("limit")->Integer(), 100);
  EXPECT_EQ(back.Member("items")->Elements().size(), 3u);
}

TEST(JsonWriterTest, Utf16NamesAreConvertedAndCut) {
  LJsonWriter w;
  w.BeginObject();
  const std::u16string longName(200, u'녹');  // 600 bytes of UTF-8
  w.String(longName, u"값\x01");
  w.BeginArray(u"목록");
  // U+1F399 is a surrogate pair in UTF-16 and must come out as the four UTF-8 bytes F0 9F 8E 99.
  w.String(u"\U0001F399");
  w.EndArray();
  w.EndObject();
  std::string cut;
  // Each 녹 is 3 UTF-8 bytes, so 86 of them make 258 bytes and an 87th would make 261. The name is
  // cut on a character boundary somewhere in that range and never mid-character.
  for (int i = 0; i < 86; ++i) cut += "녹";  // 258 bytes: a whole character fits no more
  EXPECT_EQ(w.Text(), "{\"" + cut + "\":\"값\\u0001\",\"목록\":[\"\xF0\x9F\x8E\x99\"]}");
}

TEST(JsonWriterTest, TakeEmptiesTheWriter) {
  LJsonWriter w;
  w.String("a");
  EXPECT_EQ(w.Take(), "\"a\"");
  // No comma appears before "b", so Take also resets the separator state along with the text.
  w.String("b");
  EXPECT_EQ(w.Text(), "\"b\"");
}

}  // namespace
}  // namespace aurivo
