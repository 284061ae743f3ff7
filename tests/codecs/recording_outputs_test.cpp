/*
 * Checks how recordings are named and written: OutputBaseName and UniqueOutputPath turn a local
 * time into a file name that does not collide with files already in the folder, and LFileOutputs
 * reads its settings from an LSettingsStore, announces a format with Prepare(), opens sinks with
 * Open() and reports why an output failed with Diagnose(). Each output case calls Prepare() before
 * Open(), writes frames in the prepared format, releases the sink and reads the file back through
 * the codecs' readers. The fixture points the XDG config and data directories at its temporary
 * folder. Cases that need lame, or the right to mount a file system, skip themselves without them.
 */
#include "codecs/OpenRecording.h"
#include "codecs/RecordingOutputs.h"
#include "codecs/WavCodecCatalog.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "codecs/WavReader.h"
#include "platform/Process.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// tm_year counts from 1900 and tm_mon from 0, so At(2024, 3, 5, ...) stores 124 and 2; the fields
// not set stay zero.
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
  // Every field is zero-padded to a fixed width and the time has no separators, so 14:22:33
  // becomes 142233 and year 999 becomes 0999.
  EXPECT_EQ(OutputBaseName(At(2024, 3, 5, 14, 22, 33)), "2024-03-05 142233");
  EXPECT_EQ(OutputBaseName(At(999, 12, 31, 0, 0, 9)), "0999-12-31 000009");
}

TEST(OutputNames, SameSecondGetsANumberBeforeTheExtension) {
  test::TempDir dir;
  const std::string base = "2024-03-05 142233";
  // With no file present the plain name comes back; each existing file moves the number on, and
  // numbering starts at (2), not (1).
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
  // The last argument 1 replaces any value already set; nothing unsets these afterwards, so later
  // fixtures in the process overwrite them.
  FileOutputsTest() {
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  }
  test::TempDir dir;
  LSettingsStore store;
};

TEST_F(FileOutputsTest, AutoFlagsSetRateAndChannelsAndAreSavedBack) {
  const std::string wff = dir.File("WavCodec.wff");
  // The saved format is 8000 Hz mono, so the result shows the auto flags replace both values
  // rather than keeping the saved ones.
  ASSERT_TRUE(LWavCodecCatalog::SaveWavFormat(LWaveFormat::Pcm(8000, 1, 16), wff));
  ASSERT_TRUE(Set(store, settings::kWavSampleRateAuto, true));
  ASSERT_TRUE(Set(store, settings::kWavChansAuto, true));
  LFileOutputs outputs(store, wff);
  // With both flags set, Prepare() answers 44100 Hz stereo and writes that format back into the
  // .wff file, keeping 16 bits, as the reload below checks.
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
  // Both outputs use the same start time, so the second must get " (2)" instead of replacing the
  // first; the constants 0.25 and 0.5 let the read-back tell the files apart.
  for (int i = 0; i < 2; ++i) {
    std::string text;
    LSoundSinkRef sink = outputs.Open(start, text);  // the folder is made when missing
    ASSERT_FALSE(sink->Failed());
    std::vector<float> frames(2 * 100, 0.25f * static_cast<float>(i + 1));
    sink->Write(frames.data(), 100);
    // Open reports the path it chose through its string argument.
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

// Each folder fails for another reason: a path under a regular file, a folder below a missing
// parent, and a folder with mode 0500 whose owner may read and search but not write.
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
    // A failed open still returns a sink object; the failure is read through Failed().
    EXPECT_TRUE(outputs.Open(At(2024, 1, 1, 0, 0, 0), text)->Failed());
  }
  // The same factory opens again once the folder can be used.
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, dir.File("ok")));
  std::string text;
  // The same object opens once the setting changes, so the folder is read from the store when Open
  // is called, not kept from Prepare().
  EXPECT_FALSE(outputs.Open(At(2024, 1, 1, 0, 0, 0), text)->Failed());
}

// Logvault streams are not built yet: no output can be made. MP3 outputs go
// through the encoder component and read back as MP3 files.
TEST_F(FileOutputsTest, OutputKindsFollowTheSettings) {
  // Each row sets three settings, builds a fresh LFileOutputs and checks the kind, the prepared
  // format and the sink; MP3 asks 44100 Hz and at least 8192 frames, with channel mode 3 giving
  // mono and 4 stereo, while logvault gives 8000 Hz mono and no minimum.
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
    // A logvault output always fails to open, so there is nothing to write or read back.
    if (row.kind == LOutputKind::kLogvault) {
      EXPECT_TRUE(sink->Failed());
      continue;
    }
    ASSERT_FALSE(sink->Failed());
    EXPECT_EQ(text.substr(text.size() - 4), ".mp3");
    // 9000 frames is more than the 8192 minimum that Prepare announced for MP3.
    std::vector<float> frames(size_t(9000) * format.channels, 0.25f);
    sink->Write(frames.data(), 9000);
    // Dropping the sink ends the encoding, so the file is complete before it is reopened.
    sink.Release();  // finishes the encoder
    EXPECT_TRUE(OpenRecording(text)->Usable());
  }
}

// Zero crossings per second of channel 0: twice a tone's frequency.
double CrossingsPerSecond(const std::vector<float>& frames, int channels, int32_t rate) {
  int crossings = 0;
  const size_t count = frames.size() / channels;
  for (size_t f = 1; f < count; ++f)
    if ((frames[(f - 1) * channels] < 0) != (frames[f * channels] < 0)) ++crossings;
  return crossings * static_cast<double>(rate) / static_cast<double>(count);
}

// Whatever bit rate or span the MP3 options allow, the output takes frames
// in exactly the format Prepare() announced (the session converts to it
// once), and a second of a tone comes back as a second of that tone.
TEST_F(FileOutputsTest, Mp3OutputsTakeThePreparedFormatAtEveryBitRate) {
  if (FindProgramOnPath("lame").empty()) GTEST_SKIP() << "lame is not installed";
  struct Span {
    bool cbr;
    int low, high;  // CBR: low; VBR: minimum and maximum
  };
  const int rates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  std::vector<Span> spans;
  // Each rate gets a CBR span plus VBR spans up to itself, 160 and 320, skipping a maximum below
  // the minimum and maxima above 160 for minima below 32; rate 8 yields CBR 8, VBR 8-8 and 8-160,
  // and rate 192 yields CBR 192, VBR 192-192 and 192-320.
  for (int rate : rates) {
    spans.push_back({true, rate, rate});
    for (int high : {rate, 160, 320})  // the spans the dialog accepts
      if (high >= rate && !(high > 160 && rate < 32)) spans.push_back({false, rate, high});
  }
  ASSERT_TRUE(Set(store, settings::kRecordingFormat, 1));
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, dir.File("mp3")));
  // Each output gets the next second of the start time, wrapping at 60.
  int second = 0;
  for (const Span& span : spans) {
    for (int channelMode : {4, 3}) {
      SCOPED_TRACE((span.cbr ? "cbr " : "vbr ") + std::to_string(span.low) + "-" + std::to_string(span.high) +
                   " mode " + std::to_string(channelMode));
      ASSERT_TRUE(Set(store, settings::kMp3ConstantBitRate, span.cbr));
      ASSERT_TRUE(Set(store, settings::kMp3CbrBitRate, span.low));
      ASSERT_TRUE(Set(store, settings::kMp3VbrMinBitRate, span.low));
      ASSERT_TRUE(Set(store, settings::kMp3VbrMaxBitRate, span.high));
      ASSERT_TRUE(Set(store, settings::kMp3ChannelMode, channelMode));
      LFileOutputs outputs(store, dir.File("WavCodec.wff"));
      const LOutputFormat format = outputs.Prepare();
      std::string path;
      LSoundSinkRef sink = outputs.Open(At(2024, 1, 1, 0, 0, second++ % 60), path);
      ASSERT_FALSE(sink->Failed());
      // For every span and mode the sink must take Prepare()'s rate and channels; mode 3 must be
      // mono, and minimum rates below 32 must come with a sample rate of at most 22050 Hz.
      EXPECT_EQ(sink->SampleRate(), format.sampleRate);
      EXPECT_EQ(sink->Channels(), format.channels);
      if (channelMode == 3) EXPECT_EQ(format.channels, 1);
      if (span.low < 32) EXPECT_LE(format.sampleRate, 22050);
      if (channelMode == 3 && span.cbr && span.low != 16 && span.low != 128) continue;  // decoding a few suffices
      // A second of 440 Hz, as the session would deliver it.
      std::vector<float> tone(static_cast<size_t>(format.sampleRate) * format.channels);
      for (size_t i = 0; i < tone.size(); ++i) {
        // Integer division gives the frame index, so both channels of a frame carry the same
        // sample.
        const double t = static_cast<double>(i / format.channels) / format.sampleRate;
        tone[i] = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 440.0 * t));
      }
      // Write counts frames, not floats: one second here.
      sink->Write(tone.data(), format.sampleRate);
      sink.Release();
      LSoundSourceRef file = OpenRecording(path);
      ASSERT_TRUE(file->Usable());
      const int64_t frames = file->End();
      // Within the encoder's delay and padding: two frames, 144 ms at 8000 Hz.
      EXPECT_NEAR(static_cast<double>(frames) / file->SampleRate(), 1.0, 0.16);
      std::vector<float> decoded(static_cast<size_t>(frames) * file->Channels());
      file->Read(decoded.data(), static_cast<int32_t>(frames));
      // Leave out the encoder's start-up and the last frames.
      const size_t skip = static_cast<size_t>(file->SampleRate() / 10) * file->Channels();
      const std::vector<float> middle(decoded.begin() + skip, decoded.end() - skip);
      EXPECT_NEAR(CrossingsPerSecond(middle, file->Channels(), file->SampleRate()), 880.0, 30.0);
    }
  }
}

// When no output can be made, or one stops taking audio, the factory says why.
TEST_F(FileOutputsTest, DiagnoseNamesTheReason) {
  // The folder lies two levels below a missing parent, which Open does not create, so Diagnose
  // reports kFolder.
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, dir.File("missing/deeper")));
  LFileOutputs wav(store, dir.File("WavCodec.wff"));
  (void)wav.Prepare();
  std::string text;
  EXPECT_TRUE(wav.Open(At(2024, 1, 1, 0, 0, 0), text)->Failed());
  EXPECT_EQ(wav.Diagnose(), LOutputFailure::kFolder);

  // No encoder anywhere: not on PATH, none registered.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", dir.File("empty-path").c_str(), 1);
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, dir.File("ok")));
  // Format 1 selects MP3 output, as in the rows of the kinds check.
  ASSERT_TRUE(Set(store, settings::kRecordingFormat, 1));
  LFileOutputs mp3(store, dir.File("WavCodec.wff"));
  (void)mp3.Prepare();
  EXPECT_TRUE(mp3.Open(At(2024, 1, 1, 0, 0, 0), text)->Failed());
  EXPECT_EQ(mp3.Diagnose(), LOutputFailure::kEncoderMissing);
  setenv("PATH", path.c_str(), 1);

  // A full file system.
  const std::string tiny = dir.File("tiny");
  ASSERT_EQ(mkdir(tiny.c_str(), 0755), 0);
  // Mounting needs privileges; without them the rest is skipped after the first two checks have
  // already run.
  if (mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small file system";
  // The filler is as large as the file system, so a new file finds no room for its data.
  std::ofstream(tiny + "/filler") << std::string(64 * 1024, 'x');
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, tiny));
  ASSERT_TRUE(Set(store, settings::kRecordingFormat, 0));
  LFileOutputs full(store, dir.File("WavCodec.wff"));
  (void)full.Prepare();
  EXPECT_TRUE(full.Open(At(2024, 1, 1, 0, 0, 0), text)->Failed());
  EXPECT_EQ(full.Diagnose(), LOutputFailure::kDiskFull);
  // A failed open on a full disk must not leave a file at the path reported in text.
  EXPECT_FALSE(std::filesystem::exists(text)) << "an empty file was left behind";
  // Only reached after a successful mount; the skip above leaves nothing mounted.
  umount(tiny.c_str());
}

}  // namespace
}  // namespace aurivo
