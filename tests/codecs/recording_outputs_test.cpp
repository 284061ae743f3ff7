#include "codecs/OpenRecording.h"
#include "codecs/RecordingOutputs.h"
#include "codecs/WavCodecCatalog.h"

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
  ASSERT_TRUE(LWavCodecCatalog::SaveWavFormat(LWaveFormat::Pcm(8000, 1, 16), wff));
  ASSERT_TRUE(Set(store, settings::kWavSampleRateAuto, true));
  ASSERT_TRUE(Set(store, settings::kWavChansAuto, true));
  LFileOutputs outputs(store, wff);
  const LOutputFormat format = outputs.Prepare();
  EXPECT_EQ(format.sampleRate, 44100);
  EXPECT_EQ(format.channels, 2);
  LWaveFormat saved;
  LWavCodecCatalog::LoadWavFormat(wff, &saved);
  EXPECT_EQ(saved, LWaveFormat::Pcm(44100, 2, 16));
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

// Logvault streams are not built yet: no output can be made. MP3 outputs go
// through the encoder component and read back as MP3 files.
TEST_F(FileOutputsTest, OutputKindsFollowTheSettings) {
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
    LSoundSinkRef sink = outputs.Open(At(2024, 1, 1, 0, 0, 0), text);
    if (row.kind == LOutputKind::kLogvault) {
      EXPECT_TRUE(sink->Failed());
      continue;
    }
    ASSERT_FALSE(sink->Failed());
    EXPECT_EQ(text.substr(text.size() - 4), ".mp3");
    std::vector<float> frames(size_t(9000) * format.channels, 0.25f);
    sink->Write(frames.data(), 9000);
    sink.Release();  // finishes the encoder
    EXPECT_TRUE(OpenRecording(text)->Usable());
  }
}

}  // namespace
}  // namespace aurivo
