// The light reader: raw texts and path lookup over token-style replies.
#include <gtest/gtest.h>

#include <string>

#include "net/JsonTree.h"

namespace aurivo {
namespace {

// Tests the path lookup of LJsonTree over one fixed object reply, then its refusals, its nesting
// guard and its UTF-16 lookup. Find takes names joined by "/" with "[n]" indexes and yields the
// raw source text: string contents keep their escapes, and objects and arrays come back as the
// exact slice, spacing included. A failed Find leaves the output string alone, which the
// "unchanged" sentinel checks.
constexpr std::string_view kReply = R"({
  "access_token": "ya29.a0\"b\\",
  "expires_in": 3599,
  "ok": true, "none": null,
  "user": {"name": "김\u00e9", "ids": {"drive": "d1"}},
  "entries": [ {"id": "e0", "size": 10}, {"id": "e1", "tags": ["x", "y"]} ],
  "scopes": ["read", "write"],
  "grid": [[1, 2], [3, [4]]],
  "numbers": [1, 2, 3],
  "empty": {}
})";

struct FindCase {
  const char* path;
  bool found;
  const char* raw;
};

class JsonTreeFindTest : public testing::TestWithParam<FindCase> {};

TEST_P(JsonTreeFindTest, Finds) {
  LJsonTree tree;
  ASSERT_TRUE(tree.Parse(kReply));
  std::string raw = "unchanged";
  EXPECT_EQ(tree.Find(GetParam().path, &raw), GetParam().found);
  EXPECT_EQ(raw, GetParam().found ? GetParam().raw : "unchanged");
}

// Indexing reaches object and string elements but not number elements. The misses include an
// out-of-range index, a path through a string or a number, a name that differs only in case, a
// non-numeric or empty index, and the empty path.
INSTANTIATE_TEST_SUITE_P(
    Paths, JsonTreeFindTest,
    testing::Values(FindCase{"access_token", true, R"(ya29.a0\"b\\)"},
                    FindCase{"expires_in", true, "3599"},
                    FindCase{"ok", true, "true"},
                    FindCase{"none", true, "null"},
                    FindCase{"user/name", true, R"(김\u00e9)"},
                    FindCase{"user/ids/drive", true, "d1"},
                    FindCase{"user", true, R"({"name": "김\u00e9", "ids": {"drive": "d1"}})"},
                    FindCase{"entries[1]/id", true, "e1"},
                    FindCase{"entries[0]/size", true, "10"},
                    FindCase{"entries[1]/tags[1]", true, "y"},
                    FindCase{"entries[0]", true, R"({"id": "e0", "size": 10})"},
                    FindCase{"scopes[0]", true, "read"},
                    FindCase{"grid", true, "[[1, 2], [3, [4]]]"},
                    FindCase{"numbers", true, "[1, 2, 3]"},
                    FindCase{"empty", true, "{}"},
                    FindCase{"entries[2]/id", false, ""},
                    FindCase{"numbers[0]", false, ""},
                    FindCase{"scopes[0]/x", false, ""},
                    FindCase{"user/missing", false, ""},
                    FindCase{"Access_token", false, ""},
                    FindCase{"expires_in/x", false, ""},
                    FindCase{"entries[x]", false, ""},
                    FindCase{"entries[]", false, ""},
                    FindCase{"", false, ""}),
    [](const testing::TestParamInfo<FindCase>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so other characters become "_".
      // The "p" and index prefix keeps the names distinct and non-empty, even for the empty path.
      for (const char* p = info.param.path; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return "p" + std::to_string(info.index) + "_" + name;
    });

TEST(JsonTreeTest, RefusesWhatItCannotRead) {
  // The root must be an object with quoted names and nothing after it. Truncated or mismatched
  // containers fail, and a failed parse leaves no members.
  for (std::string_view text : {"", "[1]", "{\"a\" 1}", "{\"a\": }", "{\"a\": \"x}", "{\"a\": 1", "{\"a\": 1} x",
                                "{\"a\": [\"x\"", "{\"a\": [[1]}", "{a: 1}"}) {
    LJsonTree tree;
    EXPECT_FALSE(tree.Parse(text)) << text;
    EXPECT_TRUE(tree.Members().empty());
  }
}

TEST(JsonTreeTest, DeepNestingIsRefusedWithoutRecursingForEver) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "{\"a\":";
  LJsonTree tree;
  EXPECT_FALSE(tree.Parse(text));
  std::string array = "{\"a\": [" + std::string(100000, '[') + "]}";
  EXPECT_FALSE(tree.Parse(array));
}

TEST(JsonTreeTest, WideLookupIsCutTo259Units) {
  LJsonTree tree;
  // A 300-unit value comes back cut to 259 UTF-16 units, and a missing name yields an empty
  // string.
  ASSERT_TRUE(tree.Parse("{\"t\": \"" + std::string(300, 'z') + "\", \"k\": \"한\"}"));
  EXPECT_EQ(tree.Find(std::u16string_view(u"t")), std::u16string(259, u'z'));
  EXPECT_EQ(tree.Find(std::u16string_view(u"k")), u"한");
  EXPECT_EQ(tree.Find(std::u16string_view(u"missing")), u"");
}

}  // namespace
}  // namespace aurivo
