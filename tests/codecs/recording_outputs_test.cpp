#include "codecs/RecordingOutputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/SettingsKeys.h"
#include "codecs/WavReader.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(OutputNames, LocalTimeWithFixedWidths) {
  EXPECT_EQ(OutputBaseName(At(2024, 3, 5, 14, 22, 33)), "2024-03-05 142233");
  EXPECT_EQ(OutputBaseName(At(999, 12, 31, 0, 0, 9)), "0999-12-31 000009");
}

TEST(OutputNames, SameSecondGetsANumberBeforeTheExtension) {
  test::TempDir dir;
  const std::string base = "2024-03-05 142233";
  EXPECT_EQ(UniqueOutputPath(dir.Path(), base, ".wav"), dir.File(base + ".wav"));
  std::ofstream(dir.File(base + ".wav")) << "x";
  EXPECT_EQ(UniqueOutputPath(dir.Path(), base, ".wav"), dir.File(base + " (2).wav"));
  std::ofstream(dir.File(base + " (2).wav")) << "x";
  EXPECT_EQ(UniqueOutputPath(dir.Path(), base, ".wav"), dir.File(base + " (3).wav"));
  // Another extension is another name.
  EXPECT_EQ(UniqueOutputPath(dir.Path(), base, ".mp3"), dir.File(base + ".mp3"));
}

TEST(WavFormatFile, RecordRoundTripsThroughItsStoredForm) {
  LWaveFormatBlock block;
  block.format.formatTag = kWaveFormatGsm610;
  block.format.channels = 1;
  block.format.sampleRate = 11025;
  block.format.avgBytesPerSec = 2239;
  block.format.blockAlign = 65;
  block.format.bitsPerSample = 0;
  block.format.extraSize = 2;
  block.format.extra[0] = 0x40;
  block.format.extra[1] = 0x01;
  block.manufacturerId = 172;
  block.productId = 10;
  const auto bytes = EncodeWavFormatBlock(block);
  EXPECT_EQ(bytes.size(), 1028u);
  EXPECT_EQ(bytes[0], 49);
  EXPECT_EQ(bytes[4], 0x11);  // 11025 = 0x2B11, little-endian
  EXPECT_EQ(bytes[5], 0x2B);
  EXPECT_EQ(bytes[18], 0x40);
  EXPECT_EQ(bytes[1024], 172);
  EXPECT_EQ(bytes[1026], 10);
  LWaveFormatBlock back;
  ASSERT_TRUE(DecodeWavFormatBlock(bytes.data(), back));
  EXPECT_EQ(back.format, block.format);
  EXPECT_EQ(back.manufacturerId, 172);
  EXPECT_EQ(back.productId, 10);

  test::TempDir dir;
  const std::string path = dir.File("sub/WavCodec.wff");
  ASSERT_TRUE(SaveWavFormat(path, block));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 1028);
  LWaveFormatBlock loaded = DefaultWavFormatBlock();
  EXPECT_TRUE(LoadWavFormat(path, loaded));
  EXPECT_EQ(loaded.format, block.format);
}

TEST(WavFormatFile, InvalidOrMissingRecordsKeepTheDefault) {
  test::TempDir dir;
  struct Row {
    const char* name;
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    size_t length;
  };
  const Row rows[] = {
      {"tag zero", 0, 2, 44100, 1028},
      {"rate zero", 1, 2, 0, 1028},
      {"channel low byte zero", 1, 0x100, 44100, 1028},
      {"short file", 1, 2, 44100, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LWaveFormatBlock block;
    block.format.formatTag = row.tag;
    block.format.channels = row.channels;
    block.format.sampleRate = row.rate;
    const auto bytes = EncodeWavFormatBlock(block);
    const std::string path = dir.File("bad.wff");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(row.length));
    LWaveFormatBlock loaded = DefaultWavFormatBlock();
    EXPECT_FALSE(LoadWavFormat(path, loaded));
    EXPECT_EQ(loaded.format, DefaultWavFormatBlock().format);
  }
  // Only a ".wff" path is read.
  LWaveFormatBlock block = DefaultWavFormatBlock();
  block.format = LWaveFormat::Pcm(8000, 1, 8);
  ASSERT_TRUE(SaveWavFormat(dir.File("choice.bin"), block));
  LWaveFormatBlock loaded = DefaultWavFormatBlock();
  EXPECT_FALSE(LoadWavFormat(dir.File("choice.bin"), loaded));
  EXPECT_FALSE(LoadWavFormat(dir.File("missing.wff"), loaded));
  EXPECT_EQ(loaded.format, DefaultWavFormatBlock().format);
}

class FileOutputsTest : public ::testing::Test {
protected:
  FileOutputsTest() {
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  }
  test::TempDir dir;
  LSettingsStore store;
};

TEST_F(FileOutputsTest, AutoFlagsSetRateAndChannelsAndAreSavedBack) {
  const std::string wff = dir.File("WavCodec.wff");
  ASSERT_TRUE(SaveWavFormat(wff, {LWaveFormat::Pcm(8000, 1, 16), 0, 0}));
  ASSERT_TRUE(Set(store, settings::kWavSampleRateAuto, true));
  ASSERT_TRUE(Set(store, settings::kWavChansAuto, true));
  LFileOutputs outputs(store, wff);
  const LOutputFormat format = outputs.Prepare();
  EXPECT_EQ(format.sampleRate, 44100);
  EXPECT_EQ(format.channels, 2);
  LWaveFormatBlock saved;
  ASSERT_TRUE(LoadWavFormat(wff, saved));
  EXPECT_EQ(saved.format, LWaveFormat::Pcm(44100, 2, 16));
}

TEST_F(FileOutputsTest, WavOutputsInTheConfiguredFolderNeverOverwrite) {
  const std::string folder = dir.File("recordings");
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, folder));
  LFileOutputs outputs(store, dir.File("WavCodec.wff"));
  const LOutputFormat format = outputs.Prepare();
  ASSERT_EQ(format.sampleRate, 44100);
  const std::tm start = At(2024, 3, 5, 14, 22, 33);
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    std::string text;
    LSoundSinkRef sink = outputs.Open(start, text);  // the folder is made when missing
    ASSERT_FALSE(sink->Failed());
    std::vector<float> frames(2 * 100, 0.25f * static_cast<float>(i + 1));
    sink->Write(frames.data(), 100);
    paths.push_back(text);
  }
  EXPECT_EQ(paths[0], folder + "/2024-03-05 142233.wav");
  EXPECT_EQ(paths[1], folder + "/2024-03-05 142233 (2).wav");
  for (int i = 0; i < 2; ++i) {
    LSoundSourceRef source = OpenWavSource(paths[i]);
    ASSERT_TRUE(source->Usable());
    EXPECT_EQ(source->End(), 100);
    float frame[2];
    source->Read(frame, 1);
    EXPECT_NEAR(frame[0], 0.25f * static_cast<float>(i + 1), 1e-4f);
  }
}

TEST_F(FileOutputsTest, FolderThatCannotBeUsedGivesAFailedSink) {
  std::ofstream(dir.File("plain-file")) << "x";
  std::vector<std::string> folders = {
      dir.File("plain-file/recordings"),  // a file where a folder should be
      dir.File("a/b/c"),                  // a chosen folder is made one level deep only
  };
  if (geteuid() != 0) {  // root writes into read-only folders
    const std::string locked = dir.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    folders.push_back(locked);
  }
  LFileOutputs outputs(store, dir.File("WavCodec.wff"));
  (void)outputs.Prepare();
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(Set(store, settings::kRecordingsFolder, folder));
    std::string text;
    EXPECT_TRUE(outputs.Open(At(2024, 1, 1, 0, 0, 0), text)->Failed());
  }
  // The same factory opens again once the folder can be used.
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, dir.File("ok")));
  std::string text;
  EXPECT_FALSE(outputs.Open(At(2024, 1, 1, 0, 0, 0), text)->Failed());
}

TEST_F(FileOutputsTest, KindsNotBuiltYetReportThatNoOutputCanBeMade) {
  struct Row {
    const char* name;
    bool logvault;
    int32_t format;
    int32_t channelMode;
    LOutputFormat expected;
    LOutputKind kind;
  };
  const Row rows[] = {
      {"logvault", true, 1, 4, {8000, 1, 0}, LOutputKind::kLogvault},
      {"mp3 stereo", false, 1, 4, {44100, 2, 8192}, LOutputKind::kMp3},
      {"mp3 mono", false, 1, 3, {44100, 1, 8192}, LOutputKind::kMp3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Set(store, settings::kRecordToLogvault, row.logvault));
    ASSERT_TRUE(Set(store, settings::kRecordingFormat, row.format));
    ASSERT_TRUE(Set(store, settings::kMp3ChannelMode, row.channelMode));
    LFileOutputs outputs(store, dir.File("WavCodec.wff"));
    const LOutputFormat format = outputs.Prepare();
    EXPECT_EQ(outputs.Kind(), row.kind);
    EXPECT_EQ(format.sampleRate, row.expected.sampleRate);
    EXPECT_EQ(format.channels, row.expected.channels);
    EXPECT_EQ(format.minimumFrames, row.expected.minimumFrames);
    std::string text;
    EXPECT_TRUE(outputs.Open(At(2024, 1, 1, 0, 0, 0), text)->Failed());
  }
}

}  // namespace
}  // namespace aurivo
