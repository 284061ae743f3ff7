// aurivo-tool settings, run as a real process against a private store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/RegistryFile.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Wraps `s` in single quotes for /bin/sh, so spaces, backslashes, double quotes and non-ASCII text
// reach the tool unchanged. Each embedded single quote becomes '\'' (close the quote, add an
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class SettingsCommandTest : public testing::Test {
protected:
  // Holds one run's exit status, with its standard output and standard error kept as text.
  struct Result {
    int status;
    std::string out;
    std::string err;
  };

  // `prefix` runs the tool through another command (another user).
  Result Tool(const std::vector<std::string>& args, const std::string& prefix = {}) {
    // Setting XDG_CONFIG_HOME points every run in a test at the same private store in the
    // temporary folder. The prefix comes after that assignment, so a wrapping command inherits the
    // variable and passes it on to the tool.
    std::string command = "XDG_CONFIG_HOME=" + Quote(dir_.Path()) + " " + prefix + Quote(AURIVO_TOOL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    // Standard error goes to its own file rather than being merged, so a test can require an empty
    // standard output and still count the lines of the error text.
    command += " 2>" + Quote(dir_.File("stderr.txt"));
    Result result;
    // The command's return value becomes the status that tests compare with the tool's exit codes
    // 0, 1 and 2.
    result.status = test::RunCommand(command, &result.out);
    // The single > in each command line truncates stderr.txt, so `err` holds only this run's
    // messages.
    test::RunCommand("cat " + Quote(dir_.File("stderr.txt")), &result.err);
    return result;
  }

  // The store file the tool writes. Tests read it directly, damage it, put a folder in its place
  // or change its mode.
  std::string RegistryPath() const { return dir_.Path() + "/Orvel Software/registry.txt"; }

  // Each test gets a fresh temporary folder, so every test starts with no store at all.
  test::TempDir dir_;
};

TEST_F(SettingsCommandTest, SetGetDeleteRoundTrip) {
  // Non-ASCII letters, double quotes and backslashes must all survive being written to a text file
  // and read back byte for byte.
  const std::string value = "녹음 폴더 \"Quoted\" \\ back\\slash";
  EXPECT_EQ(Tool({"settings", "set", "Settings", "RecordingsFolder", value}).status, 0);
  // The section and name use different letter case than when the value was set, and the lookup is
  // still expected to succeed.
  const Result got = Tool({"settings", "get", "settings", "RECORDINGSFOLDER"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, value + "\n");
  EXPECT_EQ(got.err, "");

  // The program's store sees what the tool wrote.
  LRegistryValue stored;
  // Reads the file with the program's own store class under the program's full key path, proving
  // the tool and the program share one format and location.
  ASSERT_EQ(LRegistryFile(RegistryPath(), false).GetValue("Software\\Orvel Software\\Aurivo\\Settings",
                                                         "RecordingsFolder", &stored),
            LRegistryStatus::kOk);
  EXPECT_EQ(stored.data, value);

  // After the delete, a get exits 1 with nothing on standard output. Deleting the now-missing
  // value again also exits 1, so absence is never reported as success.
  EXPECT_EQ(Tool({"settings", "delete", "Settings", "RecordingsFolder"}).status, 0);
  const Result missing = Tool({"settings", "get", "Settings", "RecordingsFolder"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(Tool({"settings", "delete", "Settings", "RecordingsFolder"}).status, 1);
}

TEST_F(SettingsCommandTest, ProtectedValues) {
  // get-protected must give back the original text, even though the store holds it enciphered.
  EXPECT_EQ(Tool({"settings", "set-protected", "Email", "SMTPPassword", "비밀번호"}).status, 0);
  const Result got = Tool({"settings", "get-protected", "Email", "SMTPPassword"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "비밀번호\n");
  // Stored enciphered under "_SMTPPassword" (bytes from python3's hashlib and RC4).
  const Result raw = Tool({"settings", "get", "Email", "_SMTPPassword"});
  // A plain get of the underscored name must refuse the stored bytes with status 1 rather than
  // print them.
  EXPECT_EQ(raw.status, 1);
  EXPECT_EQ(raw.out, "");
  EXPECT_NE(raw.err.find("not a text value"), std::string::npos);
  std::string count;
  // grep -c prints the number of matching lines. "1" means exactly one entry holds the expected
  // enciphered bytes.
  test::RunCommand("grep -c '\"_SMTPPassword\"=hex:f7,71,d9,40,f1,c8,e0,53,9a,e1,0b,d1' " + Quote(RegistryPath()),
                   &count);
  EXPECT_EQ(count, "1\n");

  EXPECT_EQ(Tool({"settings", "delete", "Email", "SMTPPassword"}).status, 0);  // falls back to "_" + key
  // The protected value is gone after the delete, so reading it fails with 1.
  EXPECT_EQ(Tool({"settings", "get-protected", "Email", "SMTPPassword"}).status, 1);
}

TEST_F(SettingsCommandTest, DeleteSection) {
  EXPECT_EQ(Tool({"settings", "set", "FindPlay", "A", "1"}).status, 0);
  EXPECT_EQ(Tool({"settings", "set", "Settings", "B", "2"}).status, 0);
  // The lower-case name removes the FindPlay section, and the Settings section stays as it was.
  EXPECT_EQ(Tool({"settings", "delete-section", "findplay"}).status, 0);
  EXPECT_EQ(Tool({"settings", "get", "FindPlay", "A"}).status, 1);
  EXPECT_EQ(Tool({"settings", "get", "Settings", "B"}).out, "2\n");
  // Deleting a section that no longer exists exits 1.
  EXPECT_EQ(Tool({"settings", "delete-section", "FindPlay"}).status, 1);
}

TEST_F(SettingsCommandTest, UsageErrorsExitTwoWithOneLine) {
  // The cases cover a missing action, an unknown action, too few and too many arguments, and an
  // empty section name.
  const std::vector<std::vector<std::string>> cases = {
      {"settings"},
      {"settings", "frobnicate", "A", "B"},
      {"settings", "get", "Settings"},
      {"settings", "get", "Settings", "A", "extra"},
      {"settings", "set", "Settings", "A"},
      {"settings", "get", "", "A"},
  };
  for (const auto& args : cases) {
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    // rfind with start position 0 only matches at the beginning, so this checks that the message
    // starts with the tool's prefix.
    EXPECT_EQ(r.err.rfind("aurivo-tool: ", 0), 0u) << r.err;
  }
}

TEST_F(SettingsCommandTest, CorruptStoreReadsAsMissingAndIsKeptAside) {
  // printf turns the octal escape into a single byte in front of text that does not parse as a
  // store.
  ASSERT_EQ(test::RunCommand("mkdir -p " + Quote(dir_.Path() + "/Orvel Software") + " && printf '\\377garbage' > " +
                             Quote(RegistryPath())),
            0);
  // The first read meets the damaged file, reports the value as missing and sets the file aside.
  const Result first = Tool({"settings", "get", "Settings", "A"});
  EXPECT_EQ(first.status, 1);
  // After that, a set succeeds on a new, empty store.
  EXPECT_EQ(Tool({"settings", "set", "Settings", "A", "1"}).status, 0);
  EXPECT_EQ(Tool({"settings", "get", "Settings", "A"}).out, "1\n");
  std::string aside;
  // The glob is left outside the quotes so the shell expands the corrupt-* suffix. The copy must
  // hold the original bytes unchanged.
  test::RunCommand("cat " + Quote(dir_.Path()) + "/'Orvel Software'/registry.txt.corrupt-*", &aside);
  EXPECT_EQ(aside, "\377garbage");
  // The one run that set the file aside says so once, naming the copy (its
  // own failure, the missing value, has a line of its own).
  std::string copy;
  // printf %s prints the expanded path with no newline, so it can be searched for inside the first
  // run's error text.
  test::RunCommand("printf %s " + Quote(dir_.Path()) + "/'Orvel Software'/registry.txt.corrupt-*", &copy);
  // Two lines are expected: the damage notice and the missing-value message.
  EXPECT_EQ(test::CountOccurrences(first.err, "\n"), 2u) << first.err;
  EXPECT_EQ(test::CountOccurrences(first.err, "the settings file was damaged"), 1u) << first.err;
  EXPECT_NE(first.err.find(copy), std::string::npos) << first.err;
}

// A value that is not there, or a store that cannot be read or written,
// fails with one line saying which; nothing goes to standard output.
TEST_F(SettingsCommandTest, FailuresSayWhyOnOneLine) {
  // The store setups are a valid file, a folder where the file should be, and a file that another
  // user cannot read.
  enum class Store { kPresent, kFolder, kUnreadable };
  struct Row {
    Store store;
    std::vector<std::string> args;
    std::string reason;
  };
  const std::string file = RegistryPath();
  const Row rows[] = {
      {Store::kPresent, {"settings", "get", "Settings", "Missing"}, "no value 'Missing' in section 'Settings'"},
      {Store::kPresent, {"settings", "get", "Elsewhere", "B"}, "no value 'B' in section 'Elsewhere'"},
      {Store::kPresent, {"settings", "delete", "Settings", "Missing"}, "no value 'Missing' in section 'Settings'"},
      {Store::kPresent, {"settings", "delete-section", "Elsewhere"}, "no section 'Elsewhere'"},
      {Store::kPresent, {"settings", "get-protected", "Settings", "B"}, "no protected value 'B'"},
      {Store::kFolder, {"settings", "get", "Settings", "B"}, "cannot read the settings in '" + file + "'"},
      {Store::kFolder, {"settings", "delete", "Settings", "B"}, "cannot read the settings in '" + file + "'"},
      {Store::kFolder, {"settings", "get-protected", "Settings", "B"}, "cannot read the settings in '" + file + "'"},
      {Store::kFolder, {"settings", "set", "Settings", "B", "1"}, "cannot write the settings in '" + file + "'"},
      {Store::kUnreadable, {"settings", "get", "Settings", "B"}, "cannot read the settings in '" + file + "'"},
      {Store::kUnreadable, {"settings", "delete-section", "Settings"}, "cannot read the settings in '" + file + "'"},
  };
  // Another user cannot read a store of mode 0600; root reads anything, so
  // those rows run the tool as "nobody".
  const bool canDropPrivileges = geteuid() == 0 && test::HaveProgram("setpriv");
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    // Removing the store's folder makes each row start from nothing.
    test::RunCommand("rm -rf " + Quote(dir_.Path() + "/Orvel Software"));
    std::string prefix;
    if (row.store == Store::kFolder) {
      // With a folder at the file's path, opening the store fails for both reading and writing.
      ASSERT_EQ(test::RunCommand("mkdir -p " + Quote(file)), 0);
    } else {
      // The other rows start with Settings\B = 2, so missing-value rows fail only on the name or
      // section they ask for.
      ASSERT_EQ(Tool({"settings", "set", "Settings", "B", "2"}).status, 0);
    }
    if (row.store == Store::kUnreadable) {
      // Unreadable rows need root and setpriv; without them the row is skipped.
      if (!canDropPrivileges) continue;
      // The folders get mode 0755 and the file 0600, so the other user can reach the file but not
      // read it. The last chmod opens the temporary folder itself to every user.
      ASSERT_EQ(test::RunCommand("chmod 0755 " + Quote(dir_.Path()) + " " + Quote(dir_.Path() + "/Orvel Software") +
                                 " && chmod 0600 " + Quote(file) + " && chmod 0777 " + Quote(dir_.Path())),
                0);
      // Runs the tool as user and group 65534 with no supplementary groups.
      prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const Result r = Tool(row.args, prefix);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("aurivo-tool: ", 0), 0u) << r.err;
    // Exactly one newline means the failure is reported on a single line.
    EXPECT_EQ(test::CountOccurrences(r.err, "\n"), 1u) << r.err;
    EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
  }
  // A section name with an empty part is a usage error, not a missing value.
  const Result bad = Tool({"settings", "get", "Settings\\", "B"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(test::CountOccurrences(bad.err, "\n"), 1u) << bad.err;
}

// Two tool loops writing at the same time lose no value.
TEST_F(SettingsCommandTest, ConcurrentToolProcessesLoseNothing) {
  // Each loop writes 30 keys, 60 keys in all.
  constexpr int kPerLoop = 30;
  std::string script;
  for (int loop = 0; loop < 2; ++loop) {
    // Each loop is a background subshell that starts a separate tool process per key, writing
    // k<loop>_<i> = v<i>. `|| exit 1` ends the loop at its first failure, so its exit status shows
    // the failure.
    script += "( i=0; while [ $i -lt " + std::to_string(kPerLoop) + " ]; do XDG_CONFIG_HOME=" + Quote(dir_.Path()) +
              " " + Quote(AURIVO_TOOL_PATH) + " settings set Settings k" + std::to_string(loop) +
              "_$i v$i || exit 1; i=$((i+1)); done ) & p" + std::to_string(loop) + "=$!; ";
  }
  // wait returns each loop's exit status, and && makes the script fail if either loop failed.
  script += "wait $p0 && wait $p1";
  ASSERT_EQ(test::RunCommand("bash -c " + Quote(script)), 0);

  // Both loops have finished, so every one of the 60 keys must be present with its own value. A
  // write based on a stale copy of the file would have dropped another process's keys.
  const LRegistryFile registry(RegistryPath(), false);
  for (int loop = 0; loop < 2; ++loop) {
    for (int i = 0; i < kPerLoop; ++i) {
      LRegistryValue value;
      const std::string key = "k" + std::to_string(loop) + "_" + std::to_string(i);
      ASSERT_EQ(registry.GetValue("Software\\Orvel Software\\Aurivo\\Settings", key, &value), LRegistryStatus::kOk)
          << key;
      EXPECT_EQ(value.data, "v" + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace aurivo
