// The codec catalogue over the built-in drivers, WavCodec.wff, and the WAV
// encoder options model with its presets and what OK saves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/core/SettingsKeys.h"
#include "codecs/CodecDrivers.h"
#include "codecs/WavBytes.h"
#include "codecs/WavCodecCatalog.h"
#include "app/models/WavEncoderOptions.h"
#include "platform/RegistryFile.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using Catalog = LWavCodecCatalog;

// Maps a driver format tag to the codec index the catalog uses for it. It searches the ACM entries
// in list order and numbers them upward from kWavCodecFirstAcm, so a tag at entries[1] gives
// kWavCodecFirstAcm + 1. It returns -1 when no entry carries the tag.
int CodecOf(const LAcmCodecList& list, uint32_t tag) {
  for (size_t n = 0; n < list.entries.size(); ++n)
    if (list.entries[n].formatTag == tag) return kWavCodecFirstAcm + static_cast<int>(n);
  return -1;
}

// Every enumerated driver must report the Microsoft manufacturer and the codec support bit, and
// must open. Each tag it offers must list exactly 8 formats and have a name within
// kCodecTagNameChars.
TEST(CodecDrivers, TableOffersTheFourTags) {
  std::vector<uint32_t> tags;
  for (LCodecDriverId id : CodecDriverEnum()) {
    LCodecDriverDetails details;
    ASSERT_EQ(CodecDriverDetails(id, &details), LCodecResult::kOk);
    EXPECT_EQ(details.manufacturerId, kCodecManufacturerMicrosoft);
    EXPECT_TRUE(details.supportFlags & kCodecSupportCodec);
    LCodecDriverHandle driver;
    ASSERT_EQ(CodecDriverOpen(id, &driver), LCodecResult::kOk);
    for (const LCodecFormatTagDetails& tag : CodecFormatTagEnum(driver)) {
      tags.push_back(tag.formatTag);
      EXPECT_EQ(CodecFormatEnum(driver, tag.formatTag).size(), 8u);
      EXPECT_LE(tag.name.size(), kCodecTagNameChars);
    }
    CodecDriverClose(&driver);
  }
  // The vector comparison depends on order, so the tags must come out in this driver-then-tag
  // enumeration order and not merely as a set.
  EXPECT_EQ(tags, (std::vector<uint32_t>{6, 7, 0x11, 2}));
  LCodecDriverHandle none;
  // An id that names no driver must fail to open rather than hand back a handle.
  EXPECT_NE(CodecDriverOpen(99, &none), LCodecResult::kOk);
}

// The ADPCM records are built through the catalog, so this checks the codec-specific bytes that
// follow the base format fields.
TEST(CodecDrivers, AdpcmFormatRecordsCarryTheirExtraBytes) {
  const LAcmCodecList list = Catalog::BuildCodecList();
  LWaveFormat ima, ms;
  ASSERT_TRUE(Catalog::MakeFormat(list, CodecOf(list, kWaveFormatImaAdpcm), 0, &ima));  // 8000 Hz mono
  // 505 is the IMA ADPCM samples-per-block value for a mono 256-byte block: (256 − 4 header bytes)
  // × 2 samples per byte + 1 = 505.
  EXPECT_EQ(ima.extraSize, 2);
  EXPECT_EQ(test::Get16(test::Bytes(ima.extra.begin(), ima.extra.begin() + 2), 0), 505);
  EXPECT_EQ(ima.blockAlign, 256);
  EXPECT_EQ(ima.bitsPerSample, 4);
  EXPECT_EQ(ima.productId, kCodecProductImaAdpcm);
  ASSERT_TRUE(Catalog::MakeFormat(list, CodecOf(list, kWaveFormatAdpcm), 0, &ms));
  // 32 extra bytes are laid out as samples per block (2 bytes), the coefficient count (2 bytes),
  // then 7 coefficient pairs of 4 bytes each: 4 + 28 = 32.
  EXPECT_EQ(ms.extraSize, 32);
  EXPECT_EQ(ms.avgBytesPerSec, 4096u);  // 8000 × 256 ÷ 500
  const test::Bytes extra(ms.extra.begin(), ms.extra.begin() + 32);
  // 500 samples per block for mono: (256 − 7) × 2 + 2 = 500, which gives the byte rate checked
  // above.
  EXPECT_EQ(test::Get16(extra, 0), 500);
  EXPECT_EQ(test::Get16(extra, 2), 7);
  // The coefficient pairs start at offset 4, so offset 8 is the first value of the second pair.
  EXPECT_EQ(static_cast<int16_t>(test::Get16(extra, 8)), 512);    // second pair: 512, -256
  EXPECT_EQ(static_cast<int16_t>(test::Get16(extra, 10)), -256);
}

TEST(WavCodecCatalog, CodecNamesAndCounts) {
  const LAcmCodecList list = Catalog::BuildCodecList();
  const std::vector<std::string> names = Catalog::CodecNames(list);
  // Six names for four ACM tags: the PCM and GSM entries come first, ahead of the driver codecs.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], "PCM 비압축");
  EXPECT_EQ(names[1], "GSM6.10 기본");
  EXPECT_EQ(names[4], "IMA ADPCM");
  EXPECT_EQ(Catalog::FormatCount(list, kWavCodecPcm), 208);
  EXPECT_EQ(Catalog::FormatCount(list, kWavCodecGsm), 2);
  // An ACM codec index lists the 8 formats its driver enumerates. An index past the end gives 0
  // and does not fail.
  EXPECT_EQ(Catalog::FormatCount(list, 2), 8);
  EXPECT_EQ(Catalog::FormatCount(list, 99), 0);
  EXPECT_EQ(Catalog::FormatNames(list, kWavCodecGsm), (std::vector<std::string>{"8000Hz Mono", "11025Hz Mono"}));
  // The PCM format names follow the PcmFormatName pattern, and index 52 is the same 44100 Hz
  // stereo 16-bit row checked in the index table.
  EXPECT_EQ(Catalog::FormatNames(list, kWavCodecPcm)[52], "44100 Hz, 16 Bits, 스테레오");
}

TEST(WavCodecCatalog, PcmIndexTable) {
  struct Row {
    int index;
    uint32_t rate;
    uint16_t channels, bits;
  };
  // A sample of rows pins down the table's ordering at its first and last entries and at points in
  // between. The loop below covers every index.
  for (const Row& r : {Row{0, 6000, 1, 16}, Row{207, 192000, 8, 32}, Row{104, 6000, 6, 16}, Row{52, 44100, 2, 16},
                       Row{162, 48000, 6, 24}, Row{13, 8000, 2, 8}}) {
    const LWaveFormat f = Catalog::PcmFormat(r.index);
    EXPECT_EQ(f.sampleRate, r.rate) << r.index;
    EXPECT_EQ(f.channels, r.channels) << r.index;
    EXPECT_EQ(f.bitsPerSample, r.bits) << r.index;
    EXPECT_EQ(Catalog::PcmIndex(f), r.index);
  }
  // Each of the kPcmFormatCount indexes must map back to itself, so no two table rows describe the
  // same format.
  for (int i = 0; i < kPcmFormatCount; ++i) EXPECT_EQ(Catalog::PcmIndex(Catalog::PcmFormat(i)), i);
  // Rates between table entries go up to the next one; ≤ 6000 to the first.
  EXPECT_EQ(Catalog::PcmIndex(LWaveFormat::Pcm(6001, 1, 16)), Catalog::PcmIndex(LWaveFormat::Pcm(8000, 1, 16)));
  EXPECT_EQ(Catalog::PcmIndex(LWaveFormat::Pcm(1000, 1, 16)), 0);
  // Above 192000 Hz there is no entry to round up to, so the lookup gives -1.
  EXPECT_EQ(Catalog::PcmIndex(LWaveFormat::Pcm(192001, 2, 16)), -1);
  // Six channels are named "5.1" instead of by their count.
  EXPECT_EQ(Catalog::PcmFormatName(104), "6000 Hz, 16 Bits, 5.1");
}

// An empty, default-built list is enough for GSM: its formats come from the catalog itself and not
// from an ACM entry.
TEST(WavCodecCatalog, GsmFormats) {
  const LAcmCodecList list;
  LWaveFormat f;
  ASSERT_TRUE(Catalog::MakeFormat(list, kWavCodecGsm, 1, &f));
  EXPECT_EQ(f.formatTag, kWaveFormatGsm610);
  EXPECT_EQ(f.sampleRate, 11025u);
  // GSM 6.10 packs 320 samples into a 65-byte block, so 11025 × 65 ÷ 320 = 2239.45, truncated to
  // 2239.
  EXPECT_EQ(f.avgBytesPerSec, 2239u);
  EXPECT_EQ(f.blockAlign, 65);
  EXPECT_EQ(f.extraSize, 2);
}

// Every ACM format must round-trip through make and find. This means FindSelection can tell each
// format from its fields alone, with no two formats of a codec matching the same record.
TEST(WavCodecCatalog, SelectionRoundTripsEveryFormat) {
  const LAcmCodecList list = Catalog::BuildCodecList();
  for (int codec = kWavCodecFirstAcm; codec < kWavCodecFirstAcm + static_cast<int>(list.entries.size()); ++codec)
    for (int format = 0; format < Catalog::FormatCount(list, codec); ++format) {
      LWaveFormat f;
      ASSERT_TRUE(Catalog::MakeFormat(list, codec, format, &f));
      int foundCodec = -1, foundFormat = -1;
      Catalog::FindSelection(list, f, 0, &foundCodec, &foundFormat);
      EXPECT_EQ(foundCodec, codec);
      EXPECT_EQ(foundFormat, format);
    }
  // With GSM current, a codec record changes nothing.
  LWaveFormat ima;
  ASSERT_TRUE(Catalog::MakeFormat(list, CodecOf(list, kWaveFormatImaAdpcm), 3, &ima));
  int codec = kWavCodecGsm, format = 1;
  // The third argument is the current codec. When it is GSM, an ACM record does not move the
  // selection away from GSM's own pair.
  Catalog::FindSelection(list, ima, kWavCodecGsm, &codec, &format);
  EXPECT_EQ(codec, kWavCodecGsm);
  EXPECT_EQ(format, 1);
  // No format with that byte rate: one past the visible formats.
  ima.avgBytesPerSec += 1;
  Catalog::FindSelection(list, ima, 0, &codec, &format);
  // 8 equals FormatCount for this codec, so the result is one past the last visible format and not
  // a valid index.
  EXPECT_EQ(format, 8);
  // A failing make keeps the record but clears its driver identifiers.
  LWaveFormat kept = ima;
  // Format index 8 is out of range for this codec, so MakeFormat fails.
  EXPECT_FALSE(Catalog::MakeFormat(list, CodecOf(list, kWaveFormatImaAdpcm), 8, &kept));
  EXPECT_EQ(kept.formatTag, kWaveFormatImaAdpcm);
  EXPECT_EQ(kept.productId, 0);
}

TEST(WavCodecCatalog, AbrFormatsHiddenOnlyForTheLayer3Driver) {
  // A name with "ABR" is hidden only for the number pair 172 and 10. Changing either number, or
  // dropping the prefix, leaves the format visible.
  EXPECT_FALSE(Catalog::IsVisibleFormat(172, 10, "ABR 128 kBit/s, 44,100 Hz, Stereo"));
  EXPECT_TRUE(Catalog::IsVisibleFormat(172, 10, "128 kBit/s, 44,100 Hz, Stereo"));
  EXPECT_TRUE(Catalog::IsVisibleFormat(172, 11, "ABR 128 kBit/s"));
  EXPECT_TRUE(Catalog::IsVisibleFormat(1, 10, "ABR"));
}

TEST(WavCodecCatalog, WavFormatFileRules) {
  test::TempDir dir;
  const std::string path = dir.File("settings/WavCodec.wff");
  const LAcmCodecList list = Catalog::BuildCodecList();
  LWaveFormat ms;
  ASSERT_TRUE(Catalog::MakeFormat(list, CodecOf(list, kWaveFormatAdpcm), 5, &ms));
  ASSERT_TRUE(Catalog::SaveWavFormat(ms, path));
  const test::Bytes bytes = test::ReadFileBytes(path);
  // The file is 1028 bytes: a 1024-byte format area followed by the manufacturer and product ids,
  // 2 bytes each.
  ASSERT_EQ(bytes.size(), 1028u);
  EXPECT_EQ(test::Get16(bytes, 1024), kCodecManufacturerMicrosoft);
  EXPECT_EQ(test::Get16(bytes, 1026), kCodecProductMsAdpcm);
  LWaveFormat loaded;
  Catalog::LoadWavFormat(path, &loaded);
  EXPECT_EQ(loaded, ms);
  // productId is also checked on its own, so it must survive the save and load along with the rest
  // of the record.
  EXPECT_EQ(loaded.productId, ms.productId);

  // Only ".wff" paths, existing files, and records with tag, rate and channels.
  const LWaveFormat fallback = LWaveFormat::Pcm(44100, 2, 16);
  struct Case {
    const char* name;
    int offset;  // byte set to zero, -1 none
  };
  // Offsets follow the base format layout: tag at 0, channels at 2, and a 4-byte rate at 4 (bytes
  // 6 and 7 are cleared as well). "other.bin" keeps valid bytes but has the wrong extension. Every
  // rejected load must leave the record untouched.
  for (const Case& c : {Case{"tag.wff", 0}, Case{"rate.wff", 4}, Case{"channels.wff", 2}, Case{"other.bin", -1}}) {
    test::Bytes broken = bytes;
    if (c.offset >= 0) broken[static_cast<size_t>(c.offset)] = broken[static_cast<size_t>(c.offset) + 1] = 0;
    if (c.offset == 4) broken[6] = broken[7] = 0;
    ASSERT_TRUE(test::WriteFileBytes(dir.File(c.name), broken));
    LWaveFormat record = fallback;
    Catalog::LoadWavFormat(dir.File(c.name), &record);
    EXPECT_EQ(record, fallback) << c.name;
  }
  LWaveFormat record = fallback;
  Catalog::LoadWavFormat(dir.File("missing.wff"), &record);
  EXPECT_EQ(record, fallback);
  // An extra size beyond the room is cut to it.
  test::Bytes huge = bytes;
  // Offset 16 is the extra-size field. 0xFFFF asks for 65535 bytes, so the load must clamp it to
  // kWaveFormatMaxExtraBytes instead of reading past the record.
  huge[16] = huge[17] = 0xFF;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("huge.wff"), huge));
  Catalog::LoadWavFormat(dir.File("huge.wff"), &record);
  EXPECT_EQ(record.extraSize, kWaveFormatMaxExtraBytes);
}

// Each test gets a fresh temp dir, so settings saved by one test never reach another. The two
// registry files back the user and machine sides of the store.
class WavOptionsModel : public ::testing::Test {
protected:
  test::TempDir dir_;
  LSettingsStore store_{std::make_shared<LRegistryFile>(dir_.File("user.txt"), true),
                        std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false)};
  LAcmCodecList list_ = Catalog::BuildCodecList();
  LWaveFormat record_ = LWaveFormat::Pcm(44100, 2, 16);
};

TEST_F(WavOptionsModel, PresetsSelectTheirLists) {
  LWavEncoderOptionsModel model(store_, list_, record_);
  model.Open();
  // On a fresh store, Open lands on the Auto preset with PCM. The channel list starts with its "소스
  // 일치" entry, and index 7 of the 14 rates is 44100 Hz.
  EXPECT_EQ(model.Preset(), kWavPresetAuto);
  EXPECT_EQ(model.Codec(), kWavCodecPcm);
  ASSERT_EQ(model.Channels().size(), 5u);
  EXPECT_EQ(model.Channels()[0].text, "소스 일치");
  EXPECT_EQ(model.Rates().size(), 14u);
  EXPECT_EQ(model.Rates()[7].text, "44100 Hz");
  EXPECT_EQ(model.Sizes()[0].text, "16 bits Integer");
  EXPECT_EQ(model.ChannelSelection(), 0);

  struct Row {
    int preset;
    const char* channels;
    const char* rate;
    const char* size;
  };
  for (const Row& r : {Row{kWavPresetHigh, "스테레오", "44100 Hz", "16 bits Integer"},
                       Row{kWavPresetMedium, "스테레오", "22050 Hz", "16 bits Integer"},
                       Row{kWavPresetLow, "모노", "8000 Hz", "8 bits Integer"}}) {
    // A preset sets all three selections. Reading each list at its selected index checks that the
    // lists and indexes agree.
    model.SelectPreset(r.preset);
    EXPECT_EQ(model.Preset(), r.preset);
    EXPECT_EQ(model.Channels()[static_cast<size_t>(model.ChannelSelection())].text, r.channels);
    EXPECT_EQ(model.Rates()[static_cast<size_t>(model.RateSelection())].text, r.rate);
    EXPECT_EQ(model.Sizes()[static_cast<size_t>(model.SizeSelection())].text, r.size);
  }
  model.RestoreDefaults();
  EXPECT_EQ(model.Preset(), kWavPresetAuto);
  EXPECT_EQ(model.RateSelection(), 0);
}

TEST_F(WavOptionsModel, ChoicesRecomputeThePreset) {
  LWavEncoderOptionsModel model(store_, list_, record_);
  model.Open();
  // The preset is recomputed from the selections after every choice. Auto needs channels, rate and
  // size all on entry 0, and 8 bits alone already makes the choice Custom.
  model.SelectSize(1);  // 8 bits with both on "소스 일치"
  EXPECT_EQ(model.Preset(), kWavPresetCustom);
  model.SelectSize(0);
  EXPECT_EQ(model.Preset(), kWavPresetAuto);
  model.SelectChannels(1);  // mono
  model.SelectRate(2);      // 8000 Hz
  model.SelectSize(1);      // 8 bits
  // Mono, 8000 Hz and 8 bits together match the Low preset, and moving the rate off 8000 breaks it
  // again.
  EXPECT_EQ(model.Preset(), kWavPresetLow);
  model.SelectRate(3);
  EXPECT_EQ(model.Preset(), kWavPresetCustom);
  // Another codec: its own lists, first entries, preset 1.
  const int ima = CodecOf(list_, kWaveFormatImaAdpcm);
  // Changing codec rebuilds the three lists from that codec's formats and turns the preset to
  // Custom. IMA offers 2 channel choices, 4 rates and one 4-bit size.
  model.SelectCodec(ima);
  EXPECT_EQ(model.Preset(), kWavPresetCustom);
  ASSERT_EQ(model.Channels().size(), 2u);
  EXPECT_EQ(model.Rates().size(), 4u);
  ASSERT_EQ(model.Sizes().size(), 1u);
  EXPECT_EQ(model.Sizes()[0].value, 4u);
  model.SelectCodec(kWavCodecGsm);
  // GSM has no size choice, so the size list is disabled. Its 2 rates match its two formats.
  EXPECT_FALSE(model.SizesEnabled());
  EXPECT_EQ(model.Rates().size(), 2u);
}

TEST_F(WavOptionsModel, OkSavesTheChoice) {
  LWavEncoderOptionsModel model(store_, list_, record_);
  model.Open();
  const int ima = CodecOf(list_, kWaveFormatImaAdpcm);
  model.SelectCodec(ima);
  // The IMA list has no "소스 일치" entry, so index 1 is stereo here, while for PCM index 1 is mono.
  model.SelectChannels(1);  // stereo
  model.SelectRate(2);      // 22050 Hz
  LWaveFormat record = record_;
  ASSERT_TRUE(model.Ok(&record));
  EXPECT_EQ(record.formatTag, kWaveFormatImaAdpcm);
  EXPECT_EQ(record.channels, 2);
  EXPECT_EQ(record.sampleRate, 22050u);
  EXPECT_EQ(Get(store_, settings::kWavPreset), kWavPresetCustom);
  EXPECT_EQ(Get(store_, settings::kWavCodecIndex), ima);
  // IMA formats come in pairs per rate, mono then stereo (format 0 is 8000 Hz mono and format 3 is
  // 11025 Hz stereo). So rate index 2 and channel index 1 give 2 × 2 + 1 = 5.
  EXPECT_EQ(Get(store_, settings::kWavFormatIndex), 5);
  EXPECT_FALSE(Get(store_, settings::kWavFormatAuto));

  // Reopened on the custom preset, the lists show the saved choice.
  LWavEncoderOptionsModel again(store_, list_, record);
  // With the Custom preset saved, Open restores the saved codec and format instead of the Auto
  // defaults.
  again.Open();
  EXPECT_EQ(again.Codec(), ima);
  EXPECT_EQ(again.Rates()[static_cast<size_t>(again.RateSelection())].value, 22050u);

  // PCM with "소스 일치" channels under the custom preset sets ChansAuto.
  again.SelectCodec(kWavCodecPcm);
  again.SelectRate(3);  // 11025 Hz; channels stay on "소스 일치"
  // Channels left on "소스 일치" under Custom store ChansAuto, and the record keeps the 2 channels it
  // already had.
  ASSERT_TRUE(again.Ok(&record));
  EXPECT_TRUE(Get(store_, settings::kWavChansAuto));
  EXPECT_FALSE(Get(store_, settings::kWavSampleRateAuto));
  EXPECT_EQ(record.formatTag, kWaveFormatPcm);
  EXPECT_EQ(record.sampleRate, 11025u);
  EXPECT_EQ(record.channels, 2);

  // Preset 0: PCM 16-bit at the record's rate and channels, all "auto".
  again.SelectPreset(kWavPresetAuto);
  LWaveFormat coded = record_;
  ASSERT_TRUE(Catalog::MakeFormat(list_, ima, 3, &coded));
  // Under Auto, Ok throws away the IMA record's coding and keeps only its rate (11025 Hz) and
  // channels (2). It writes PCM 16-bit with no extra bytes and stores the auto flags.
  ASSERT_TRUE(again.Ok(&coded));
  EXPECT_EQ(coded.formatTag, kWaveFormatPcm);
  EXPECT_EQ(coded.bitsPerSample, 16);
  EXPECT_EQ(coded.extraSize, 0);
  EXPECT_EQ(Catalog::PcmIndex(coded), Catalog::PcmIndex(LWaveFormat::Pcm(11025, 2, 16)));
  EXPECT_TRUE(Get(store_, settings::kWavFormatAuto));
  EXPECT_TRUE(Get(store_, settings::kWavSampleRateAuto));
}

TEST_F(WavOptionsModel, RestrictionsAndNoSelection) {
  // The trailing arguments restrict the lists: channel 1 leaves only mono, and 22050 caps every
  // rate except the source-match entry.
  LWavEncoderOptionsModel fixed(store_, list_, record_, 1, 22050);
  fixed.Open();
  ASSERT_EQ(fixed.Channels().size(), 1u);
  EXPECT_EQ(fixed.Channels()[0].text, "모노");
  for (const LWavListEntry& e : fixed.Rates()) EXPECT_TRUE(e.sourceMatch || e.value <= 22050u);

  // With the last argument false, Open selects nothing, so the codec and channel selections read
  // -1.
  LWavEncoderOptionsModel unselected(store_, list_, record_, 0, 0, false);
  unselected.Open();
  EXPECT_EQ(unselected.Codec(), -1);
  EXPECT_EQ(unselected.ChannelSelection(), -1);
}

TEST_F(WavOptionsModel, RecordingFormatAppliesAutoFlags) {
  const std::string path = dir_.File("WavCodec.wff");
  ASSERT_TRUE(Catalog::SaveWavFormat(LWaveFormat::Pcm(8000, 1, 8), path));
  Set(store_, settings::kWavSampleRateAuto, true);
  // With SampleRateAuto set, the saved 8000 Hz is replaced by 44100 Hz while the saved mono is
  // kept. The file is rewritten too, as the reload below shows.
  const LWaveFormat f = Catalog::RecordingFormat(store_, path);
  EXPECT_EQ(f.sampleRate, 44100u);
  EXPECT_EQ(f.channels, 1);
  LWaveFormat saved;
  Catalog::LoadWavFormat(path, &saved);
  EXPECT_EQ(saved.sampleRate, 44100u);
}

}  // namespace
}  // namespace aurivo
