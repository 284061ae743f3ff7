// The MP3 encoder settings through the settings store: defaults, the load
// rule, field widths and a full round trip of the twelve keys.
#include "codecs/Mp3EncoderSettingsStore.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/RegistryFile.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Fixture that gives the store a user file and a machine file, both kept in a fresh temporary
// directory; the two files are built with different second arguments.
class Mp3SettingsStoreTest : public testing::Test {
protected:
  void Put(const char* key, const char* text) {
    // Writes raw text straight into the user file's MP3Encoder section and skips
    // SaveMp3EncoderSettings, so the tests see how loading parses text it did not write itself.
    // The ASSERT only leaves this helper, not the calling test.
    ASSERT_TRUE(user_->SetText(LSettingsStore::SectionPath("MP3Encoder"), key, text));
  }

  // Declared before the two files because members are built in declaration order and both files
  // take their paths from dir_.
  test::TempDir dir_;
  std::shared_ptr<LRegistryFile> user_ = std::make_shared<LRegistryFile>(dir_.File("user/registry.txt"), true);
  std::shared_ptr<LRegistryFile> machine_ = std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false);
  // Declared last so that both shared files already exist when the store is built from them.
  LSettingsStore store_{user_, machine_};
};

TEST_F(Mp3SettingsStoreTest, NothingStoredGivesTheDefaults) {
  // With an empty store every key falls back, so the load equals a default-built struct.
  EXPECT_EQ(LoadMp3EncoderSettings(store_), LMp3EncoderSettings{});
  const LMp3EncoderSettings d;
  EXPECT_TRUE(d.constantBitRate && d.highQuality && !d.errorProtection);
  EXPECT_EQ(d.cbrBitRate, 224);
  EXPECT_EQ(d.vbrMinBitRate, 32);
  EXPECT_EQ(d.vbrMaxBitRate, 320);
  EXPECT_EQ(d.vbrQuality, 3);
  EXPECT_EQ(d.channelMode, 4);
  EXPECT_EQ(d.quality, 3);
  EXPECT_EQ(d.bitRateControlMethod, 1);
  EXPECT_EQ(d.lowpass, 0);
  EXPECT_EQ(d.abrBitRate, 224);
}

TEST_F(Mp3SettingsStoreTest, LoadingRaisesTheMinimumOfAWideSpan) {
  Put("VBRMinBitRate", "8");
  Put("VBRMaxBitRate", "320");
  // A minimum of 8 with a maximum of 320 is raised to 32.
  EXPECT_EQ(LoadMp3EncoderSettings(store_).vbrMinBitRate, 32);
  Put("VBRMaxBitRate", "160");
  // Lowering the maximum to 160 keeps the stored minimum of 8, so the raise only happens above
  // 160.
  EXPECT_EQ(LoadMp3EncoderSettings(store_).vbrMinBitRate, 8);
}

TEST_F(Mp3SettingsStoreTest, StoredTextIsReadAsTheStoreReadsIt) {
  Put("ConstantBitRate", "0");
  Put("CBRBitRate", "128kbps");    // the leading number
  Put("ChannelMode", "259");       // an 8-bit field keeps the low byte
  Put("ABRBitRate", "");           // empty: the default
  const LMp3EncoderSettings s = LoadMp3EncoderSettings(store_);
  EXPECT_FALSE(s.constantBitRate);
  EXPECT_EQ(s.cbrBitRate, 128);
  // 259 is 256 + 3, so the low byte gives 3.
  EXPECT_EQ(s.channelMode, 3);
  EXPECT_EQ(s.abrBitRate, 224);
}

TEST_F(Mp3SettingsStoreTest, SaveWritesAllTwelveKeys) {
  LMp3EncoderSettings s;
  s.constantBitRate = false;
  s.cbrBitRate = 96;
  s.highQuality = false;
  s.vbrMinBitRate = 40;
  s.vbrMaxBitRate = 256;
  s.vbrQuality = 9;
  s.errorProtection = true;
  s.channelMode = 2;
  s.quality = 0;
  s.bitRateControlMethod = 2;
  s.lowpass = 17;
  s.abrBitRate = 192;
  ASSERT_TRUE(SaveMp3EncoderSettings(store_, s));
  // Loading what was saved gives an equal struct, so each of the twelve fields survives the text
  // round trip.
  EXPECT_EQ(LoadMp3EncoderSettings(store_), s);
  // A true flag is stored as the text "1".
  EXPECT_EQ(store_.GetText("MP3Encoder", "ErrorProtection"), "1");
  // The lowercase section name finds the same value, so section lookup here ignores case.
  EXPECT_EQ(store_.GetText("mp3encoder", "Lowpass"), "17");
}

}  // namespace
}  // namespace aurivo
