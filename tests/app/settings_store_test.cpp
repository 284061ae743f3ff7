/*
 * Tests LSettingsStore, which keeps each section under a registry-style path in a writable user
 * file and reads a separate machine file without writing it. The tests cover how stored text is
 * parsed into numbers and flags, and the 259-unit limit of short text reads. They cover values
 * kept enciphered as binary under an underscore-prefixed name, deleting values and whole sections,
 * and the nine-entry recent lists. They also cover lookups of other programs' settings and
 * recovery from a corrupt user file. A fixture gives each test fresh files in a temporary
 * directory, and its helpers write and read raw values so the stored form can be checked directly.
 */
#include "app/core/SettingsStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProtectedData.h"
#include "platform/RegistryFile.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

constexpr const char* kSettingsPath = "Software\\Orvel Software\\Aurivo\\Settings";

std::string Repeat(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

class SettingsStoreTest : public testing::Test {
protected:
  test::TempDir dir_;
  // The two files are kept as members so tests can write into them directly, bypassing the store's
  // own formatting.
  std::shared_ptr<LRegistryFile> user_ = std::make_shared<LRegistryFile>(dir_.File("user/registry.txt"), true);
  std::shared_ptr<LRegistryFile> machine_ = std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false);
  LSettingsStore store_{user_, machine_};

  // Puts a raw text value, bypassing the store's own formatting.
  void Raw(std::string_view section, std::string_view key, std::string_view text) {
    // SectionPath turns a section name into its full key path, for example "Settings" into
    // kSettingsPath.
    ASSERT_TRUE(user_->SetText(LSettingsStore::SectionPath(section), key, text));
  }
  std::string RawText(std::string_view section, std::string_view key) {
    LRegistryValue value;
    // "<missing>" and "<binary>" let a single string comparison tell an absent or binary value
    // apart from any text.
    if (user_->GetValue(LSettingsStore::SectionPath(section), key, &value) != LRegistryStatus::kOk) return "<missing>";
    return value.type == LRegistryValueType::kText ? value.data : "<binary>";
  }
  // Writes the machine file directly, since the store refuses to write it.
  void WriteMachine(std::string_view contents) { std::ofstream(dir_.File("machine.txt")) << contents; }
};

TEST_F(SettingsStoreTest, SectionPathAndCaseInsensitiveSections) {
  EXPECT_EQ(LSettingsStore::SectionPath("Settings"), kSettingsPath);
  ASSERT_TRUE(store_.SetText("Settings", "LogvaultServer", "server-a"));
  // Section and key names match regardless of letter case.
  EXPECT_EQ(store_.GetText("settings", "logvaultserver", "x"), "server-a");
  EXPECT_TRUE(store_.Exists("SETTINGS", "LogvaultServer"));
  EXPECT_FALSE(store_.Exists("Settings", "LogvaultCode"));
}

TEST_F(SettingsStoreTest, GetIntTakesTheLeadingDecimalNumber) {
  struct Case {
    const char* stored;  // nullptr: no value
    int32_t expected;
  };
  // The number is read after leading spaces, with an optional sign, up to the first non-digit: "
  // 42xyz" gives 42 and "12.9" gives 12. Text with no number gives 0, not the default, while an
  // empty value gives the default just like a missing one. Numbers out of range stop at INT32_MAX
  // or INT32_MIN.
  const Case cases[] = {
      {nullptr, 77}, {"", 77},     {"abc", 0},          {"-5", -5},           {"0", 0},
      {"42", 42},    {"  42xyz", 42}, {"+7", 7},         {"12.9", 12},         {"- 5", 0},
      {"2147483647", INT32_MAX},   {"-2147483648", INT32_MIN}, {"99999999999999999999", INT32_MAX},
      {"-99999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    store_.DeleteValue("Settings", "Number");
    if (c.stored) Raw("Settings", "Number", c.stored);
    EXPECT_EQ(store_.GetInt("Settings", "Number", 77), c.expected) << (c.stored ? c.stored : "(missing)");
  }
}

TEST_F(SettingsStoreTest, GetBoolIsFalseExactlyForALeadingZero) {
  struct Case {
    const char* stored;
    bool defaultValue;
    bool expected;
  };
  // Only a first character of '0' reads as false, so " 0" and "false" read as true; an empty or
  // missing value gives the default.
  const Case cases[] = {
      {"0", true, false},  {"1", false, true},     {"yes", false, true}, {"", true, true},
      {"", false, false},  {nullptr, true, true},  {"0abc", true, false}, {" 0", false, true},
      {"false", false, true},
  };
  for (const Case& c : cases) {
    store_.DeleteValue("Settings", "Flag");
    if (c.stored) Raw("Settings", "Flag", c.stored);
    EXPECT_EQ(store_.GetBool("Settings", "Flag", c.defaultValue), c.expected)
        << (c.stored ? c.stored : "(missing)") << " default " << c.defaultValue;
  }
}

TEST_F(SettingsStoreTest, IntegersAndBooleansAreStoredAsText) {
  ASSERT_TRUE(store_.SetInt("Settings", "A", -5));
  ASSERT_TRUE(store_.SetInt("Settings", "B", INT32_MIN));
  ASSERT_TRUE(store_.SetBool("Settings", "C", true));
  ASSERT_TRUE(store_.SetBool("Settings", "D", false));
  // Numbers are stored as decimal text and flags as "1" or "0", the forms GetInt and GetBool parse
  // back.
  EXPECT_EQ(RawText("Settings", "A"), "-5");
  EXPECT_EQ(RawText("Settings", "B"), "-2147483648");
  EXPECT_EQ(RawText("Settings", "C"), "1");
  EXPECT_EQ(RawText("Settings", "D"), "0");
  EXPECT_EQ(store_.GetInt("Settings", "B", 0), INT32_MIN);
}

// The read limit counts UTF-16 code units: 259 plus the terminator fit.
TEST_F(SettingsStoreTest, TextReadLimitIs259Utf16Units) {
  const std::string emoji = "\xF0\x9F\x8E\xB5";  // U+1F3B5: a surrogate pair, two units
  struct Case {
    std::string text;
    bool whole;
  };
  // Lengths count UTF-16 units, not bytes or characters: "한" is three bytes but one unit, and 129
  // emoji plus "a" is 258 + 1 = 259 units. GetText returns the default for anything longer, while
  // GetLongText always returns the whole text.
  const std::vector<Case> cases = {
      {Repeat("a", 259), true},
      {Repeat("a", 260), false},
      {Repeat("a", 1000), false},
      {Repeat("한", 259), true},  // 777 UTF-8 bytes, still 259 units
      {Repeat("한", 260), false},
      {Repeat("a", 257) + emoji, true},
      {Repeat("a", 258) + emoji, false},  // 258 + 2 = 260 units
      {Repeat(emoji, 129) + "a", true},
      {Repeat(emoji, 130), false},
      {"", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store_.SetText("Settings", "Long", c.text));
    EXPECT_EQ(store_.GetText("Settings", "Long", "default"), c.whole ? c.text : "default") << c.text.size();
    EXPECT_EQ(store_.GetLongText("Settings", "Long"), c.text);
  }
  EXPECT_EQ(store_.GetLongText("Settings", "Missing"), "");
}

TEST_F(SettingsStoreTest, TextEndsAtAnEmbeddedNul) {
  // Raw keeps the NUL inside the stored value, and both reads stop at it.
  Raw("Settings", "Nul", std::string("ab\0cd", 5));
  EXPECT_EQ(store_.GetText("Settings", "Nul", "x"), "ab");
  EXPECT_EQ(store_.GetLongText("Settings", "Nul"), "ab");
}

TEST_F(SettingsStoreTest, InvalidUtf8TextIsRefusedAndLeavesTheStoreReadable) {
  ASSERT_TRUE(store_.SetText("Settings", "Good", "1"));
  // The refused write must leave the earlier value readable.
  EXPECT_FALSE(store_.SetText("Settings", "Bad", "\xC3\x28"));
  EXPECT_EQ(store_.GetText("Settings", "Good", ""), "1");
}

// A plain value and its protected twin "_SMTPPassword" can exist together. Each DeleteValue
// removes one of them, and it returns false once neither is left.
TEST_F(SettingsStoreTest, DeleteValueFallsBackToTheProtectedTwin) {
  ASSERT_TRUE(store_.SetProtected("Email", "SMTPPassword", "secret"));
  ASSERT_TRUE(store_.SetText("Email", "SMTPPassword", "plain"));
  EXPECT_TRUE(store_.DeleteValue("Email", "SMTPPassword"));  // the plain value first
  EXPECT_FALSE(store_.Exists("Email", "SMTPPassword"));
  EXPECT_EQ(store_.GetProtected("Email", "SMTPPassword"), "secret");
  EXPECT_TRUE(store_.DeleteValue("Email", "SMTPPassword"));  // now "_SMTPPassword"
  EXPECT_FALSE(store_.Exists("Email", "_SMTPPassword"));
  EXPECT_FALSE(store_.GetProtected("Email", "SMTPPassword").has_value());
  EXPECT_FALSE(store_.DeleteValue("Email", "SMTPPassword"));
}

TEST_F(SettingsStoreTest, DeleteSectionTakesSubSectionsAndRefusesBadNames) {
  ASSERT_TRUE(store_.SetText("FindPlay", "A", "1"));
  ASSERT_TRUE(store_.SetText("FindPlay\\Columns", "B", "2"));
  ASSERT_TRUE(store_.SetText("FindPlayer", "C", "3"));
  ASSERT_TRUE(store_.SetText("Settings", "D", "4"));

  // Empty names, a lone backslash, a leading or trailing backslash and an empty path part are all
  // refused, and nothing is deleted.
  for (const char* bad : {"", "\\", "FindPlay\\", "\\FindPlay", "a\\\\b"}) EXPECT_FALSE(store_.DeleteSection(bad)) << bad;
  EXPECT_EQ(store_.GetText("Settings", "D", ""), "4");  // the program's key survives all of them

  // Deletion ignores case and takes the sub-section too, while "FindPlayer", which only shares the
  // prefix, survives.
  EXPECT_TRUE(store_.DeleteSection("findplay"));
  EXPECT_FALSE(store_.Exists("FindPlay", "A"));
  EXPECT_FALSE(store_.Exists("FindPlay\\Columns", "B"));
  EXPECT_EQ(store_.GetText("FindPlayer", "C", ""), "3");
  EXPECT_EQ(store_.GetText("Settings", "D", ""), "4");
  // Deleting a section that is already gone returns false.
  EXPECT_FALSE(store_.DeleteSection("FindPlay"));
}

TEST_F(SettingsStoreTest, ProtectedValuesAreEncipheredUnderAnUnderscoreName) {
  ASSERT_TRUE(store_.SetProtected("Email", "SMTPPassword", "password123"));
  // The plain name stays absent: the value exists only as binary data under "_SMTPPassword".
  EXPECT_FALSE(store_.Exists("Email", "SMTPPassword"));
  LRegistryValue raw;
  ASSERT_EQ(user_->GetValue(LSettingsStore::SectionPath("Email"), "_SMTPPassword", &raw), LRegistryStatus::kOk);
  EXPECT_EQ(raw.type, LRegistryValueType::kBinary);
  // RC4 under the derived key, computed independently with python3.
  EXPECT_EQ(raw.data, "\x6c\xa9\x2e\xd8\x36\x27\x79\x85\x23\x3e\xa0");
  EXPECT_EQ(store_.GetProtected("email", "smtppassword"), "password123");
  EXPECT_EQ(store_.GetProtectedLong("Email", "SMTPPassword"), "password123");

  // Multibyte text, quotes, backslashes and a newline must come back unchanged.
  ASSERT_TRUE(store_.SetProtected("Email", "Korean", "비밀번호 \"따옴표\" \\ 줄\n바꿈"));
  EXPECT_EQ(store_.GetProtected("Email", "Korean"), "비밀번호 \"따옴표\" \\ 줄\n바꿈");
}

TEST_F(SettingsStoreTest, ShortProtectedValuesAreCutAtACharacterBoundary) {
  const std::string text = Repeat("a", 258) + "한국";  // the cut at 259 bytes falls inside "한"
  // The short protected round trip keeps only whole characters, so the split "한" and everything
  // after it are dropped, while 259 single-byte characters fit exactly.
  ASSERT_TRUE(store_.SetProtected("DropboxV2", "Token", text));
  EXPECT_EQ(store_.GetProtected("DropboxV2", "Token"), Repeat("a", 258));
  ASSERT_TRUE(store_.SetProtected("DropboxV2", "Token", Repeat("b", 259)));
  EXPECT_EQ(store_.GetProtected("DropboxV2", "Token"), Repeat("b", 259));

  const std::string token = Repeat("tok-한-", 800);
  // The long form keeps all 6400 bytes (800 pieces of 8 bytes), and a short read of the same value
  // returns a prefix of at most 259 bytes rather than failing.
  ASSERT_TRUE(store_.SetProtectedLong("GoogleDriveAuthCache", "RefreshToken", token));
  EXPECT_EQ(store_.GetProtectedLong("GoogleDriveAuthCache", "RefreshToken"), token);
  const std::optional<std::string> shortRead = store_.GetProtected("GoogleDriveAuthCache", "RefreshToken");
  ASSERT_TRUE(shortRead.has_value());
  EXPECT_LE(shortRead->size(), 259u);
  EXPECT_EQ(token.compare(0, shortRead->size(), *shortRead), 0);
}

TEST_F(SettingsStoreTest, UndecipherableProtectedValuesAreAbsent) {
  // A missing value, a text value under the underscore name, and binary data that deciphers to
  // invalid UTF-8 all read as no value.
  EXPECT_FALSE(store_.GetProtected("Email", "Missing").has_value());
  Raw("Email", "_AsText", "text, not binary");
  EXPECT_FALSE(store_.GetProtected("Email", "AsText").has_value());
  // ProtectText enciphers directly, which plants text that SetProtected itself refuses, as the
  // last line shows.
  ASSERT_TRUE(user_->SetBinary(LSettingsStore::SectionPath("Email"), "_Broken", ProtectText("\xC3\x28")));
  EXPECT_FALSE(store_.GetProtectedLong("Email", "Broken").has_value());
  EXPECT_FALSE(store_.SetProtected("Email", "Bad", "\xFF"));
}

TEST_F(SettingsStoreTest, MachineValuesAreReadOnly) {
  WriteMachine("[Software\\Orvel Software\\Aurivo\\Software]\n\"InstallPath\"=\"/opt/aurivo\"\n");
  // Machine reads ignore case too, and the store refuses to write or delete machine values.
  EXPECT_EQ(store_.GetTextMachine("software", "installpath", "none"), "/opt/aurivo");
  EXPECT_EQ(store_.GetTextMachine("Software", "Other", "none"), "none");
  EXPECT_FALSE(store_.SetTextMachine("Software", "InstallPath", "/elsewhere"));
  EXPECT_FALSE(store_.DeleteValueMachine("Software", "InstallPath"));
  EXPECT_EQ(store_.GetTextMachine("Software", "InstallPath", "none"), "/opt/aurivo");
  EXPECT_EQ(store_.GetText("Software", "InstallPath", "none"), "none");  // the user's store is separate
}

TEST_F(SettingsStoreTest, DeviceChoiceIsANameAndAChannelCompanion) {
  EXPECT_EQ(store_.GetDevice("Settings", "SoundInDevice"), (LSoundDeviceChoice{"", 0}));
  // The third argument is the name returned when none is stored; the channel defaults to 0.
  EXPECT_EQ(store_.GetDevice("Settings", "RecordInDeviceName", "SoundIn"), (LSoundDeviceChoice{"SoundIn", 0}));
  ASSERT_TRUE(store_.SetDevice("Settings", "SoundInDevice", {"Record Streaming Audio", 2}));
  EXPECT_EQ(RawText("Settings", "SoundInDevice"), "Record Streaming Audio");
  // The channel is stored under the device key with "Channel" appended.
  EXPECT_EQ(RawText("Settings", "SoundInDeviceChannel"), "2");
  EXPECT_EQ(store_.GetDevice("settings", "soundindevice"), (LSoundDeviceChoice{"Record Streaming Audio", 2}));
}

TEST_F(SettingsStoreTest, RecentListKeepsNineNewestWithoutDuplicates) {
  struct Case {
    std::vector<std::string> pushes;
    std::vector<std::string> expected;
  };
  // Entries are kept newest first, at most nine of them. Pushing an entry that is already present
  // moves it to the front, and empty text is ignored. For example a, b, c, b gives b, c, a, and a
  // tenth distinct push drops the oldest entry.
  const std::vector<Case> cases = {
      {{"a", "b", "a"}, {"a", "b"}},
      {{"a", "a"}, {"a"}},
      {{"a", "", "b"}, {"b", "a"}},
      {{"a", "b", "c", "b"}, {"b", "c", "a"}},
      {{"a", "b", "c", "a"}, {"a", "c", "b"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {"9", "8", "7", "6", "5", "4", "3", "2", "1"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"10", "9", "8", "7", "6", "5", "4", "3", "2"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "1"}, {"1", "9", "8", "7", "6", "5", "4", "3", "2"}},
      {{"http://한국.example/스트림", "http://a"}, {"http://a", "http://한국.example/스트림"}},
  };
  for (const Case& c : cases) {
    store_.DeleteSection("RecentURL");
    for (const std::string& text : c.pushes) store_.PushRecent("RecentURL", text);
    EXPECT_EQ(store_.LoadRecent("RecentURL"), c.expected) << testing::PrintToString(c.pushes);
    // Count always equals the number of entries that load.
    EXPECT_EQ(store_.GetInt("RecentURL", "Count", -1), static_cast<int32_t>(c.expected.size()));
  }
  // "Item 1" holds the newest entry.
  EXPECT_EQ(RawText("RecentURL", "Item 1"), "http://a");
}

TEST_F(SettingsStoreTest, RecentListSurvivesAHandEditedCount) {
  Raw("RecentURL", "Count", "100000");
  Raw("RecentURL", "Item 1", "x");
  // A hand-edited Count of 100000 still loads only nine entries, and a negative Count reads as an
  // empty list; the next push then starts a fresh list.
  EXPECT_EQ(store_.LoadRecent("RecentURL").size(), 9u);
  Raw("RecentURL", "Count", "-4");
  EXPECT_TRUE(store_.LoadRecent("RecentURL").empty());
  store_.PushRecent("RecentURL", "y");
  EXPECT_EQ(store_.LoadRecent("RecentURL"), (std::vector<std::string>{"y"}));
}

TEST_F(SettingsStoreTest, OtherProgramsAreLookedUpOnTheMachineFirst) {
  WriteMachine(
      "[Software\\Orvel Software\\Framecatch\\Settings]\n\"Path\"=\"machine\"\n"
      "[Software\\Brelmark\\OldTool\\Settings]\n\"Path\"=\"old machine\"\n");
  ASSERT_TRUE(user_->SetText("Software\\Orvel Software\\Framecatch\\Settings", "Path", "user"));
  ASSERT_TRUE(user_->SetText("Software\\Orvel Software\\Framecatch\\Settings", "Only", "user only"));
  ASSERT_TRUE(user_->SetText("Software\\Brelmark\\UserTool\\Settings", "Path", "old user"));

  // For the same key the machine value wins over the user's, and a key that only the user file has
  // is still found.
  EXPECT_EQ(store_.GetOtherProgramText("Framecatch", "Path", "-", false), "machine");
  EXPECT_EQ(store_.GetOtherProgramText("framecatch", "Only", "-", false), "user only");
  // Without the last argument only the store's own vendor path is searched, so OldTool is not
  // found. With it, the second vendor path is searched too, in both files.
  EXPECT_EQ(store_.GetOtherProgramText("OldTool", "Path", "-", false), "-");
  EXPECT_EQ(store_.GetOtherProgramText("OldTool", "Path", "-", true), "old machine");
  EXPECT_EQ(store_.GetOtherProgramText("UserTool", "Path", "-", true), "old user");

  // The existence checks follow the same paths and the same flag.
  EXPECT_TRUE(store_.OtherProgramSettingsExist("Framecatch", false));
  EXPECT_FALSE(store_.OtherProgramSettingsExist("OldTool", false));
  EXPECT_TRUE(store_.OtherProgramSettingsExist("OldTool", true));
  EXPECT_TRUE(store_.OtherProgramSettingsExist("UserTool", true));
  EXPECT_FALSE(store_.OtherProgramSettingsExist("Nobody", true));
}

TEST_F(SettingsStoreTest, CorruptStoreGivesDefaultsThenStartsAfresh) {
  ASSERT_TRUE(store_.SetInt("Settings", "RecordingFormat", 1));
  // Replaces the user file with bytes the parser cannot read.
  std::ofstream(dir_.File("user/registry.txt"), std::ios::binary) << "\xFF\xFE garbage";
  // An unreadable file gives defaults, and the next write starts the file anew so its value reads
  // back.
  EXPECT_EQ(store_.GetInt("Settings", "RecordingFormat", 0), 0);
  ASSERT_TRUE(store_.SetInt("Settings", "RecordingFormat", 1));
  EXPECT_EQ(store_.GetInt("Settings", "RecordingFormat", 0), 1);
}

TEST(SettingsStoreDefault, FollowsTheEnvironment) {
  test::TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  // Both files come from the environment: the user file lives under XDG_CONFIG_HOME, and the
  // machine file is the path in AURIVO_MACHINE_REGISTRY.
  setenv("AURIVO_MACHINE_REGISTRY", dir.File("machine.txt").c_str(), 1);
  std::ofstream(dir.File("machine.txt")) << "[Software\\Orvel Software\\Aurivo\\S]\n\"K\"=\"m\"\n";

  const LSettingsStore store;
  ASSERT_TRUE(store.SetText("Settings", "EmailTo", "someone@example.com"));
  EXPECT_EQ(store.GetTextMachine("S", "K", ""), "m");
  // The user file is registry.txt in the vendor folder under XDG_CONFIG_HOME, and each value is
  // written as a quoted "name"="value" line.
  std::ifstream file(dir.Path() + "/Orvel Software/registry.txt");
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(contents.find("\"EmailTo\"=\"someone@example.com\""), std::string::npos);

  // Removes the machine path and restores XDG_CONFIG_HOME for later tests in the same process.
  unsetenv("AURIVO_MACHINE_REGISTRY");
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace aurivo
