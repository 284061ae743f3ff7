/*
 * Checks the table of setting definitions and the typed Get and Set helpers against a temporary
 * store. Each section and key must appear once, whatever the letter case. An empty store must
 * yield the listed defaults, and values of each type must round-trip. The recordings folder falls
 * back to a folder under XDG_DATA_HOME, which is created on first read. Each test builds its own
 * user and machine registry files in a temporary directory, so no stored value carries over
 * between tests.
 */
#include "app/core/SettingsKeys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>

#include "platform/RegistryFile.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Lower-cases ASCII letters only, so names that differ only in ASCII case count as the same entry.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

class SettingsKeysTest : public testing::Test {
protected:
  test::TempDir dir_;
  LSettingsStore store_{std::make_shared<LRegistryFile>(dir_.File("registry.txt"), true),
                        std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false)};
};

TEST_F(SettingsKeysTest, EveryKeyIsListedOnce) {
  std::set<std::string> seen;
  for (const LSettingInfo& info : AllSettings()) {
    EXPECT_FALSE(info.section.empty());
    EXPECT_FALSE(info.key.empty());
    // Section and key are joined with a backslash, as in the store's paths, and insert's second
    // member is false for a key already seen.
    EXPECT_TRUE(seen.insert(Folded(info.section) + "\\" + Folded(info.key)).second)
        << info.section << "/" << info.key << " is listed twice";
  }
}

TEST_F(SettingsKeysTest, DefaultsOfAnEmptyStore) {
  using namespace settings;
  struct IntCase {
    LIntSetting setting;
    int32_t expected;
  };
  const IntCase ints[] = {
      {kRecordingFormat, 0},  {kSlowSpeed, 50},        {kFastSpeed, 150},          {kCurrentSpeed, 100},
      {kPlayOffset, 0},       {kFindWindowTab, 0},     {kPlayerVolumeDb, 100},     {kWavPreset, 0},
      {kWavCodecIndex, -1},   {kWavFormatIndex, -1},   {kMp3CbrBitRate, 224},      {kMp3VbrMinBitRate, 32},
      {kMp3VbrMaxBitRate, 320}, {kMp3VbrQuality, 3},   {kMp3ChannelMode, 4},       {kMp3Quality, 3},
      {kMp3BitRateControlMethod, 1}, {kMp3Lowpass, 0}, {kMp3AbrBitRate, 224},      {kAurivoRunTimes, 0},
  };
  for (const IntCase& c : ints) EXPECT_EQ(Get(store_, c.setting), c.expected) << c.setting.key;

  struct BoolCase {
    LBoolSetting setting;
    bool expected;
  };
  const BoolCase bools[] = {
      {kRecordToLogvault, false}, {kRecordFromMic, false}, {kMp3ConstantBitRate, true}, {kMp3HighQuality, true},
      {kMp3ErrorProtection, false}, {kUseMapi, true},      {kUseSmtpHost, true},        {kSendDirect, true},
      {kUseSsl, false},           {kDefaultsSet, false},   {kAutotrim, false},          {kWavChansAuto, false},
  };
  for (const BoolCase& c : bools) EXPECT_EQ(Get(store_, c.setting), c.expected) << c.setting.key;

  EXPECT_EQ(Get(store_, kLogvaultServer), "");
  // The record-in device defaults to the name "SoundIn" with channel 0, while the sound-in device
  // has no name at all.
  EXPECT_EQ(Get(store_, kRecordInDevice), (LSoundDeviceChoice{"SoundIn", 0}));
  EXPECT_EQ(Get(store_, kSoundInDevice), (LSoundDeviceChoice{"", 0}));
  // No password is stored, so the protected read yields no value rather than an empty string.
  EXPECT_FALSE(Get(store_, kSmtpPassword).has_value());
}

TEST_F(SettingsKeysTest, TypedAccessorsRoundTrip) {
  using namespace settings;
  ASSERT_TRUE(Set(store_, kRecordingFormat, 1));
  ASSERT_TRUE(Set(store_, kRecordToLogvault, true));
  ASSERT_TRUE(Set(store_, kLogvaultServer, "10.0.0.1:5000"));
  // A device choice is stored as its name plus a companion key with "Channel" appended, which
  // holds the channel; the raw text check below reads that companion.
  ASSERT_TRUE(Set(store_, kRecordInDevice, LSoundDeviceChoice{"USB 마이크", 1}));
  ASSERT_TRUE(Set(store_, kSmtpPassword, "pw"));
  const std::string token(2000, 't');
  // 2000-character tokens, far past the 259-unit limit of a short text read, must still round-trip
  // through these settings.
  ASSERT_TRUE(Set(store_, kGoogleRefreshToken, token));
  ASSERT_TRUE(Set(store_, kMicrosoftAccessToken, token));

  EXPECT_EQ(Get(store_, kRecordingFormat), 1);
  EXPECT_TRUE(Get(store_, kRecordToLogvault));
  EXPECT_EQ(Get(store_, kLogvaultServer), "10.0.0.1:5000");
  EXPECT_EQ(Get(store_, kRecordInDevice), (LSoundDeviceChoice{"USB 마이크", 1}));
  EXPECT_EQ(store_.GetText("Settings", "RecordInDeviceNameChannel", ""), "1");
  EXPECT_EQ(Get(store_, kSmtpPassword), "pw");
  EXPECT_EQ(Get(store_, kGoogleRefreshToken), token);
  EXPECT_EQ(Get(store_, kMicrosoftAccessToken), token);  // longer than a short text read allows
}

TEST_F(SettingsKeysTest, RecordingsFolderDefaultsToTheCreatedDataFolder) {
  // The variable is saved here and restored at the end, since setenv changes it for the whole test
  // process.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);

  const std::string expected = dir_.File("data") + "/Orvel Software/Aurivo/Recordings";
  // Reading the setting with nothing stored creates the folder as well as returning its path.
  EXPECT_EQ(Get(store_, settings::kRecordingsFolder), expected);
  struct stat st;
  EXPECT_TRUE(stat(expected.c_str(), &st) == 0 && S_ISDIR(st.st_mode));

  ASSERT_TRUE(Set(store_, settings::kRecordingsFolder, ""));  // an empty folder is no folder
  EXPECT_EQ(Get(store_, settings::kRecordingsFolder), expected);
  ASSERT_TRUE(Set(store_, settings::kRecordingsFolder, "/srv/녹음"));
  EXPECT_EQ(Get(store_, settings::kRecordingsFolder), "/srv/녹음");

  // Restores the earlier value, or removes the variable if it was unset before.
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace aurivo
