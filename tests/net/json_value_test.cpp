// The value parser: types, escapes, leniency, the error texts and places,
// cancellation, and input shaped to exhaust the stack or the time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "net/HttpProgress.h"
#include "net/JsonValue.h"

namespace aurivo {
namespace {

// Checks LJsonValue parsing from UTF-8 and UTF-16 text. Parameterized tables cover error messages
// with their line and column, scalar types and number kinds, and string unescaping. Single tests
// then cover containers, repeated names, lenient syntax, long names, cancellation, and the depth
// and size limits. A failed or cancelled parse must leave the target value as it was, and the
// ownership test mixes parsed and hand-built values through copies, moves, additions and reparses
// of a member slot.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string expected;  // the whole "Error near" text
};

std::string Near(int line, int column, std::string_view message) {
  return "Error near(" + std::to_string(line) + ":" + std::to_string(column) + "): " + std::string(message);
}

class JsonErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(JsonErrorTest, ReportsTheMessageAndItsPlaceAndKeepsTheTarget) {
  LJsonValue value;
  // 77 is set first so the test can show that a failed parse keeps the previous integer.
  value.SetInteger(77);
  std::string error;
  EXPECT_EQ(value.Parse(std::string_view(GetParam().text), nullptr, &error), kJsonError);
  EXPECT_EQ(error, GetParam().expected);
  EXPECT_EQ(value.Type(), LJsonType::kNumber);
  EXPECT_EQ(value.Integer(), 77);
}

// Lines count from 1 and end at \n, \r or \r\n alike, and columns are 0-based character counts: in
// ["녹음", ?] the '?' is at column 7 although it starts at byte 11. The place reported is the
// offending character or the end of input. So "1 2" reports column 3, just past the second root,
// and an unterminated string reports its opening quote.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonErrorTest,
    testing::Values(
        ErrorCase{"two_roots", "1 2", Near(1, 3, kJsonNotOneRoot)},
        ErrorCase{"empty", "", Near(1, 0, kJsonNotOneRoot)},
        ErrorCase{"blank_only", " \n\t", Near(2, 1, kJsonNotOneRoot)},
        ErrorCase{"third_line_fifth_char", "{\n\"a\": 1,\n\"b\":x}", Near(3, 4, kJsonBadValue)},
        ErrorCase{"crlf_and_cr_end_lines", "[\r\n1,\r2,\n  @]", Near(4, 2, kJsonBadValue)},
        ErrorCase{"column_counts_characters", "[\"녹음\", ?]", Near(1, 7, kJsonBadValue)},
        ErrorCase{"unterminated_string", "[1, \"abc", Near(1, 4, kJsonUnterminatedString)},
        ErrorCase{"unterminated_after_backslash", "[\"abc\\", Near(1, 1, kJsonUnterminatedString)},
        ErrorCase{"unterminated_in_u_escape", "[\"\\u12", Near(1, 1, kJsonUnterminatedString)},
        ErrorCase{"bad_hex_escape", "[\"x\\uZZZZ\"]", Near(1, 3, kJsonBadValue)},
        ErrorCase{"unquoted_name", "{abc: 1}", Near(1, 1, kJsonNotQuoted)},
        ErrorCase{"number_as_name", "{ 12 : 1}", Near(1, 2, kJsonNotQuoted)},
        ErrorCase{"value_without_name", "{\"a\"}", Near(1, 4, kJsonBadValue)},
        ErrorCase{"missing_value", "{\"a\":}", Near(1, 5, kJsonBadValue)},
        ErrorCase{"colon_in_array", "[\"a\":1]", Near(1, 4, kJsonBadValue)},
        ErrorCase{"word", "[nope]", Near(1, 1, kJsonBadValue)},
        ErrorCase{"lone_minus", "-", Near(1, 0, kJsonBadValue)},
        ErrorCase{"stray_closer", "1 ]", Near(1, 2, kJsonBadValue)},
        ErrorCase{"unclosed_object", "{\"a\": [1, 2]", Near(1, 12, kJsonBadValue)},
        ErrorCase{"unclosed_array_truncated", "[1, 2, 3", Near(1, 8, kJsonBadValue)}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

struct ScalarCase {
  const char* name;
  std::string text;
  LJsonType type;
  LJsonNumberKind kind;
  double number;  // reals (integers compare through `integer`)
  bool boolean;
  int64_t integer = 0;
};

class JsonScalarTest : public testing::TestWithParam<ScalarCase> {};

// Each row is checked by its kind: integers by value, NaN through isnan because it never equals
// itself, other reals by value and sign, and booleans by value.
TEST_P(JsonScalarTest, ReadsTheTypeAndValue) {
  const ScalarCase& c = GetParam();
  LJsonValue value;
  ASSERT_EQ(value.Parse(std::string_view(c.text)), kJsonOk);
  EXPECT_EQ(value.Type(), c.type);
  EXPECT_EQ(value.NumberKind(), c.kind);
  if (c.kind == LJsonNumberKind::kInteger) {
    EXPECT_EQ(value.Integer(), c.integer);
  } else if (c.kind == LJsonNumberKind::kReal && std::isnan(c.number)) {
    EXPECT_TRUE(std::isnan(value.Real()));
  } else if (c.kind == LJsonNumberKind::kReal) {
    EXPECT_EQ(value.Real(), c.number);
    // signbit separates -0.0 from 0.0, which compare equal, so the "tiny" row really checks the
    // negative underflow.
    EXPECT_EQ(std::signbit(value.Real()), std::signbit(c.number));
  } else if (c.type == LJsonType::kBoolean) {
    EXPECT_EQ(value.Boolean(), c.boolean);
  }
}

// Short aliases keep each table row on one line.
constexpr auto kNum = LJsonType::kNumber;
constexpr auto kInt = LJsonNumberKind::kInteger;
constexpr auto kReal = LJsonNumberKind::kReal;
constexpr auto kNone = LJsonNumberKind::kNone;

// Only unsigned digit runs that fit int64 are integers, so "-5" and one past INT64_MAX are reals.
// Number tokens also accept hex floats and "nan" and overflow to HUGE_VAL. A numeric prefix such
// as "12abc" becomes 12, and "truex" still reads as true.
INSTANTIATE_TEST_SUITE_P(
    Tokens, JsonScalarTest,
    testing::Values(ScalarCase{"digits", "12345", kNum, kInt, 0, false, 12345},
                    ScalarCase{"leading_zeros", "007", kNum, kInt, 0, false, 7},
                    ScalarCase{"int64_max", "9223372036854775807", kNum, kInt, 0, false, INT64_MAX},
                    ScalarCase{"past_int64_is_real", "9223372036854775808", kNum, kReal, 9223372036854775808.0, false},
                    ScalarCase{"minus_is_real", "-5", kNum, kReal, -5, false},
                    ScalarCase{"point_is_real", "1.5", kNum, kReal, 1.5, false},
                    ScalarCase{"exponent", "2.5E-3", kNum, kReal, 2.5e-3, false},
                    ScalarCase{"plus_sign", "+4e2", kNum, kReal, 400, false},
                    ScalarCase{"hex_as_scanf_reads_it", "0x1p4", kNum, kReal, 16, false},
                    ScalarCase{"huge", "1e400", kNum, kReal, HUGE_VAL, false},
                    ScalarCase{"tiny", "-1e-400", kNum, kReal, -0.0, false},
                    ScalarCase{"number_prefix", "12abc", kNum, kReal, 12, false},
                    ScalarCase{"nan", "nan", kNum, kReal, NAN, false},
                    ScalarCase{"true", " true ", LJsonType::kBoolean, kNone, 0, true},
                    ScalarCase{"true_by_prefix", "truex", LJsonType::kBoolean, kNone, 0, true},
                    ScalarCase{"false", "false\n", LJsonType::kBoolean, kNone, 0, false},
                    ScalarCase{"null", "null", LJsonType::kNull, kNone, 0, false}),
    [](const testing::TestParamInfo<ScalarCase>& info) { return std::string(info.param.name); });

struct StringCase {
  const char* name;
  std::string json;
  std::string text;
};

class JsonStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, Unescapes) {
  LJsonValue value;
  ASSERT_EQ(value.Parse(std::string_view(GetParam().json)), kJsonOk);
  EXPECT_EQ(value.Type(), LJsonType::kString);
  EXPECT_EQ(value.Text(), GetParam().text);
}

// An unknown escape keeps the escaped character, and each lone or unpaired surrogate becomes the
// three expected replacement bytes. The "nul" expectation is built with an explicit length because
// a plain literal would stop at the NUL. Literals are split after \xA9 and \xBD because a
// following A would extend the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Escapes, JsonStringTest,
    testing::Values(StringCase{"plain", "\"abc\"", "abc"},
                    StringCase{"simple_escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
                    StringCase{"surrogate_pair", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
                    StringCase{"bmp", R"("\uD55C\u00e9A")", "한\xC3\xA9" "A"},
                    StringCase{"lone_high", R"("\uD83Dx")", "\xEF\xBF\xBDx"},
                    StringCase{"high_then_non_low", R"("\uD83D\u0041")", "\xEF\xBF\xBD" "A"},
                    StringCase{"lone_low", R"("\uDE00")", "\xEF\xBF\xBD"},
                    StringCase{"nul", R"("a\u0000b")", std::string("a\0b", 3)},
                    StringCase{"unknown_escape_keeps_char", R"("\q")", "q"},
                    StringCase{"utf8_passes", "\"녹음 🎙\"", "녹음 🎙"},
                    StringCase{"long_runs", "\"" + std::string(100, 'x') + "\\n" + std::string(37, 'y') + "\"",
                               std::string(100, 'x') + "\n" + std::string(37, 'y')}),
    [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST(JsonValueTest, ObjectsAndArraysKeepDocumentOrder) {
  LJsonValue value;
  ASSERT_EQ(value.Parse(std::string_view(R"({"b": [1, "two", {"c": null}], "a": {"x": true}, "e": [], "o": {}})")),
            kJsonOk);
  // Members and elements stay in document order rather than name order, and Member returns nullptr
  // for an absent name.
  ASSERT_EQ(value.Type(), LJsonType::kObject);
  ASSERT_EQ(value.Members().size(), 4u);
  EXPECT_EQ(value.Members()[0].Name(), "b");
  EXPECT_EQ(value.Members()[1].Name(), "a");
  const auto elements = value.Member("b")->Elements();
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[0].Integer(), 1);
  EXPECT_EQ(elements[1].Text(), "two");
  EXPECT_TRUE(elements[2].Member("c")->IsNull());
  EXPECT_TRUE(value.Member("a")->Member("x")->Boolean());
  EXPECT_EQ(value.Member("e")->Type(), LJsonType::kArray);
  EXPECT_EQ(value.Member("o")->Type(), LJsonType::kObject);
  EXPECT_EQ(value.Member("missing"), nullptr);
}

TEST(JsonValueTest, RepeatedNameKeepsOneMemberWithTheLastValue) {
  // Small objects scan for the name; big ones switch to an index: both paths.
  for (int padding : {0, 40}) {
    // With padding 0 the members are k and z. The name k keeps its first position but takes the
    // last value, [3], so the count is padding plus two.
    std::string text = "{\"k\": {\"old\": 1}";
    for (int i = 0; i < padding; ++i) text += ",\"p" + std::to_string(i) + "\":" + std::to_string(i);
    text += ", \"k\": \"new\", \"z\": 2, \"k\": [3]}";
    LJsonValue value;
    ASSERT_EQ(value.Parse(std::string_view(text)), kJsonOk) << padding;
    ASSERT_EQ(value.Members().size(), static_cast<size_t>(padding) + 2);
    EXPECT_EQ(value.Members()[0].Name(), "k");
    ASSERT_EQ(value.Members()[0].Type(), LJsonType::kArray);
    EXPECT_EQ(value.Members()[0].Elements()[0].Integer(), 3);
    EXPECT_EQ(value.Members().back().Name(), "z");
  }
}

TEST(JsonValueTest, LenientForms) {
  struct Row {
    std::string text;
    size_t elements;
  };
  // Missing commas are tolerated, repeated and trailing commas add no element, and a "}" may close
  // an array. Empty containers still count as elements.
  for (const Row& row : std::vector<Row>{{"[1 2 3]", 3}, {"[1,,2,]", 2}, {"[1, 2}", 2}, {"[[],{}]", 2}}) {
    LJsonValue value;
    ASSERT_EQ(value.Parse(std::string_view(row.text)), kJsonOk) << row.text;
    EXPECT_EQ(value.Elements().size(), row.elements) << row.text;
  }
}

TEST(JsonValueTest, LongNamesAreCutAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "녹";  // 3 bytes each
  LJsonValue value;
  ASSERT_EQ(value.Parse(std::string_view("{\"" + name + "\": 1}")), kJsonOk);
  // The 300-byte name is kept as 258 bytes, which is 86 whole characters, so no 3-byte sequence is
  // split.
  EXPECT_EQ(value.Members()[0].Name(), name.substr(0, 258));
}

TEST(JsonValueTest, Utf16TextFollowsTheSameRules) {
  LJsonValue value;
  // UTF-16 input yields UTF-8 text, and an escaped surrogate pair is joined just as in the narrow
  // parser.
  ASSERT_EQ(value.Parse(std::u16string_view(u"{\"이름\": \"\\uD83D\\uDE00 값\"}")), kJsonOk);
  EXPECT_EQ(value.Member("이름")->Text(), "\xF0\x9F\x98\x80 값");
  std::string error;
  EXPECT_EQ(value.Parse(std::u16string_view(u"\n\n    x"), nullptr, &error), kJsonError);
  EXPECT_EQ(error, Near(3, 4, kJsonBadValue));
}

class CancelAfter final : public LHttpProgress {
public:
  explicit CancelAfter(int tokens) : left_(tokens) {}
  // Decrements on each call, so CancelAfter(3) answers false three times and true from the fourth
  // call on.
  bool IsCancelled() override { return --left_ < 0; }
  int left_;
};

TEST(JsonValueTest, CancellationIsAskedPerTokenAndLeavesTheTarget) {
  LJsonValue value;
  value.SetBoolean(true);
  CancelAfter cancel(3);
  std::string error = "untouched";
  // A cancelled parse returns kJsonCancelled, writes no error text and leaves the boolean target
  // in place.
  EXPECT_EQ(value.Parse(std::string_view("[1, 2, 3, 4, 5]"), &cancel, &error), kJsonCancelled);
  EXPECT_EQ(value.Type(), LJsonType::kBoolean);
  EXPECT_EQ(error, "untouched");
  CancelAfter enough(1000);
  EXPECT_EQ(value.Parse(std::string_view("[1, 2, 3, 4, 5]"), &enough), kJsonOk);
}

TEST(JsonValueTest, DeepNestingFailsCleanly) {
  // 100000 openers of either kind must end in a kJsonTooDeep error rather than exhausting the
  // stack.
  for (const char* open : {"[", "{\"a\":"}) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += open;
    LJsonValue value;
    std::string error;
    EXPECT_EQ(value.Parse(std::string_view(text), nullptr, &error), kJsonError);
    EXPECT_NE(error.find(kJsonTooDeep), std::string::npos) << error;
  }
  // The limit itself still parses.
  std::string text = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  LJsonValue value;
  EXPECT_EQ(value.Parse(std::string_view(text)), kJsonOk);
}

TEST(JsonValueTest, HugeObjectWithDistinctNamesParses) {
  // Each name is checked against earlier ones: this must not be quadratic.
  std::string text = "{";
  for (int i = 0; i < 200000; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  LJsonValue value;
  ASSERT_EQ(value.Parse(std::string_view(text)), kJsonOk);
  ASSERT_EQ(value.Members().size(), 200000u);
  // The last member sits at index 199999 with value 199999, so order survives the fast name check.
  EXPECT_EQ(value.Members()[199999].Integer(), 199999);
}

TEST(JsonValueTest, ParseKeepsTheTargetsNameAsMember) {
  LJsonValue object;
  object.SetObject();
  // AddMember returns a reference into the object. Parsing through that reference replaces the
  // value while the name "slot" stays findable.
  LJsonValue& member = object.AddMember("slot", LJsonValue());
  ASSERT_EQ(member.Parse(std::string_view("[true]")), kJsonOk);
  EXPECT_EQ(object.Member("slot")->Elements().size(), 1u);
}

}  // namespace
}  // namespace aurivo

namespace aurivo {
namespace {

// A parsed document keeps its storage in one arena; values built by hand
// own theirs. Mixing the two through copies, moves and additions must keep
// every text readable and free everything once (AddressSanitizer watches).
TEST(JsonValueOwnershipTest, ParsedAndBuiltValuesMix) {
  const std::string longText(40, 'L');
  LJsonValue parsed;
  ASSERT_EQ(parsed.Parse(std::string_view("{\"a_long_member_name\": \"" + longText + "\", \"n\": [1, {\"deep\": \"" +
                                          longText + "\"}]}")),
            kJsonOk);
  LJsonValue copy = parsed;  // deep copy, owning its own storage
  LJsonValue built;
  built.SetString("built " + longText);
  for (int i = 0; i < 20; ++i) parsed.AddElement(LJsonValue(built));  // grows past the parsed block
  parsed.AddMember("a_long_member_name", std::move(built));              // replaces the parsed member
  // After the move only moved is read. Both the built replacement and the parsed deep string must
  // stay readable in it.
  LJsonValue moved = std::move(parsed);
  EXPECT_EQ(moved.Member("a_long_member_name")->Text(), "built " + longText);
  EXPECT_EQ(moved.Member("n")->Elements()[1].Member("deep")->Text(), longText);
  EXPECT_EQ(copy.Member("a_long_member_name")->Text(), longText);
  moved = copy;  // copy-assign over a mixed value
  EXPECT_EQ(moved.Member("n")->Elements()[1].Member("deep")->Text(), longText);

  LJsonValue holder;
  holder.SetObject();
  LJsonValue& slot = holder.AddMember("slot_with_long_name", LJsonValue());
  // Two parses into the slot, then SetInteger, each replace the value in place while the long
  // member name keeps resolving.
  ASSERT_EQ(slot.Parse(std::string_view("\"" + longText + "\"")), kJsonOk);
  EXPECT_EQ(holder.Member("slot_with_long_name")->Text(), longText);
  ASSERT_EQ(slot.Parse(std::string_view("[\"" + longText + "\"]")), kJsonOk);
  EXPECT_EQ(holder.Member("slot_with_long_name")->Elements()[0].Text(), longText);
  slot.SetInteger(5);
  EXPECT_EQ(holder.Member("slot_with_long_name")->Integer(), 5);
}

}  // namespace
}  // namespace aurivo
