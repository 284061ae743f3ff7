// aurivo-tool json check / find, run as a real process on files made here.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace aurivo {
namespace {

// Each embedded single quote becomes '\'', so every argument stays one shell word.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One case: args[0] is the subcommand, the document file follows it, and any remaining args come
// after the file; the status and standard output must both match exactly.
struct Row {
  const char* name;
  std::string document;
  std::vector<std::string> args;  // FILE is added after the subcommand
  int status;
  std::string out;
};

class JsonCommandTest : public testing::TestWithParam<Row> {
protected:
  test::TempDir dir_;
};

TEST_P(JsonCommandTest, PrintsAndExits) {
  const Row& row = GetParam();
  const std::string file = dir_.File("doc.json");
  std::ofstream(file, std::ios::binary) << row.document;
  // Every piece is quoted, so a path such as token/access_token or items[1]/id reaches the tool
  // unchanged by the shell.
  std::string command = Quote(AURIVO_TOOL_PATH) + " json " + Quote(row.args[0]) + " " + Quote(file);
  for (size_t i = 1; i < row.args.size(); ++i) command += " " + Quote(row.args[i]);
  std::string out;
  EXPECT_EQ(test::RunCommand(command + " 2>/dev/null", &out), row.status);
  EXPECT_EQ(out, row.out);
}

// Test names come from each row's name field. The deep case expects the error at column 1000 of
// 100000 open brackets, and both find failures exit 1 with nothing printed.
INSTANTIATE_TEST_SUITE_P(
    Commands, JsonCommandTest,
    testing::Values(
        Row{"check_ok", "{\"a\": [1, 2.5, \"\\uD83D\\uDE00\"]}\n", {"check"}, 0, "ok\n"},
        Row{"check_error_place", "{\n\"a\": 1,\n\"b\":x}", {"check"}, 1,
            "Error near(3:4): 값을 구문분석하는데 실패했습니다.\n"},
        Row{"check_two_roots", "1 2", {"check"}, 1, "Error near(1:3): 정확히 하나의 루트 값이어야 합니다.\n"},
        Row{"check_deep", std::string(100000, '['), {"check"}, 1,
            "Error near(1:1000): JSON 값의 중첩이 너무 깊습니다.\n"},
        Row{"find_nested", R"({"token": {"access_token": "abc\"d", "n": 5}})", {"find", "token/access_token"}, 0,
            "abc\\\"d\n"},
        Row{"find_element", R"({"items": [{"id": "x"}, {"id": "y"}]})", {"find", "items[1]/id"}, 0, "y\n"},
        Row{"find_missing", R"({"a": 1})", {"find", "b"}, 1, ""},
        Row{"find_unreadable", "[1]", {"find", "a"}, 1, ""}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(JsonCommandUsageTest, MissingFileAndBadUsage) {
  std::string out;
  // A file that cannot be opened exits 1, like a parse error, while an unknown subcommand exits 2.
  EXPECT_EQ(test::RunCommand(Quote(AURIVO_TOOL_PATH) + " json check /nonexistent/x.json 2>/dev/null", &out), 1);
  EXPECT_EQ(test::RunCommand(Quote(AURIVO_TOOL_PATH) + " json frob 2>/dev/null", &out), 2);
}

}  // namespace
}  // namespace aurivo
