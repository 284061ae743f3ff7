// The reader choice for recordings and backups, and MP3 data inside WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/OpenRecording.h"
#include "codecs/WavWriter.h"
#include "support/PcmFixtures.h"
#include "support/TempDir.h"
#include "codecs/WavBytes.h"

namespace aurivo {
namespace {

// Each test gets its own temporary directory, so files made by one test never reach another.
class OpenRecordingTest : public testing::Test {
protected:
  // The same half second of 8 kHz mono noise under several names and formats.
  void SetUp() override {
    samples_ = test::MakePcm(4000, 1, 16, 5);
    wavBytes_ = test::MakeWav(samples_, 1, 8000, 16);
    // A fatal failure here stops the test before its body runs, so no test reads a missing
    // source.wav.
    ASSERT_TRUE(test::WriteFileBytes(dir_.File("source.wav"), wavBytes_));
  }

  // Runs the tool as "command source target" with all output discarded; a nonzero exit status
  // fails the test without stopping it, and the target path is returned either way.
  std::string Make(const std::string& name, const std::string& shellCommand) {
    const std::string path = dir_.File(name);
    const std::string command = shellCommand + " " + dir_.File("source.wav") + " " + path + " >/dev/null 2>&1";
    EXPECT_EQ(test::RunCommand(command), 0) << command;
    return path;
  }

  test::TempDir dir_;
  std::vector<int32_t> samples_;
  std::vector<uint8_t> wavBytes_;
};

// The expected names show the split: OpenRecording reads only wav, mp3 and gsm and answers "none"
// for other files, while OpenBackupSource also reads aiff and flac but answers "error" where it
// has no reader.
TEST_F(OpenRecordingTest, ChoosesTheReaderByExtensionOrSubstring) {
  if (!test::HaveProgram("sox") || !test::HaveProgram("lame") || !test::HaveProgram("flac"))
    GTEST_SKIP() << "sox, lame and flac are needed";
  // Recording.OGG and noextension hold WAV bytes, so their rows show the reader is chosen by name
  // and not by content; the upper-case .WAV row shows the extension match ignores case.
  test::WriteFileBytes(dir_.File("Recording.WAV"), wavBytes_);
  test::WriteFileBytes(dir_.File("Recording.OGG"), wavBytes_);
  Make("talk.mp3", "lame --quiet -b 32");
  Make("voice.gsm", "sox");
  Make("song.aiff", "sox");
  // flac is called directly because Make places source and target in the order sox expects; -f
  // overwrites and -o names the output.
  test::RunCommand("flac -s -f -o " + dir_.File("song.flac") + " " + dir_.File("source.wav"));
  test::WriteFileBytes(dir_.File("noextension"), wavBytes_);

  struct Row {
    std::string name;
    std::string recording;  // ReaderName of OpenRecording
    std::string backup;     // ReaderName of OpenBackupSource
  };
  const Row rows[] = {
      {"Recording.WAV", "wav-pcm16", "wav-pcm16"}, {"Recording.OGG", "none", "error"},
      {"talk.mp3", "mp3", "mp3"},                   {"voice.gsm", "gsm", "gsm"},
      {"song.aiff", "none", "aiff"},                {"song.flac", "none", "flac"},
      {"missing.mp3", "error", "error"},            {"noextension", "none", "error"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReaderName(*OpenRecording(dir_.File(row.name))), row.recording) << row.name;
    EXPECT_EQ(ReaderName(*OpenBackupSource(dir_.File(row.name))), row.backup) << row.name;
  }
  // A recording with no reader is the one shared silent source, so the pointers compare equal.
  EXPECT_EQ(OpenRecording(dir_.File("Recording.OGG")).Get(), LSilentSource::Shared());
  // A missing file still yields a source object, whose flags are exactly kSourceCannotOpen.
  EXPECT_EQ(OpenRecording(dir_.File("missing.mp3"))->Flags(), kSourceCannotOpen);
}

// AIFF and FLAC keep 16-bit samples unchanged, so the backup readers must give floats exactly
// equal to the WAV reader's.
TEST_F(OpenRecordingTest, LosslessReadersDeliverTheSameSamples) {
  if (!test::HaveProgram("sox") || !test::HaveProgram("flac")) GTEST_SKIP() << "sox and flac are needed";
  Make("song.aiff", "sox");
  test::RunCommand("flac -s -f -o " + dir_.File("song.flac") + " " + dir_.File("source.wav"));
  LSoundSourceRef wav = OpenRecording(dir_.File("source.wav"));
  std::vector<float> expected(4000), got(4000);
  wav->Read(expected.data(), 4000);
  for (const char* name : {"song.aiff", "song.flac"}) {
    LSoundSourceRef source = OpenBackupSource(dir_.File(name));
    // Asserting the length first keeps a short file from being compared against the full expected
    // buffer.
    ASSERT_EQ(source->End(), 4000) << name;
    source->Read(got.data(), 4000);
    EXPECT_EQ(got, expected) << name;
  }
}

// MPEG Layer-3 data in a WAV (tag 85) is decoded by the MP3 decoder from the
// first data byte, exactly as the same bytes in an .mp3 file.
TEST_F(OpenRecordingTest, Mp3InsideWavDecodesLikeTheMp3File) {
  if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is needed";
  const std::string mp3 = Make("talk.mp3", "lame --quiet -b 32");
  const std::vector<uint8_t> frames = test::ReadFileBytes(mp3);
  // The data chunk is the MP3 file's bytes unchanged, so both sources decode the same frames.
  const std::vector<uint8_t> wav = test::Riff({test::Chunk("fmt ", test::FmtBody(85, 1, 8000, 0, std::vector<uint8_t>(12))),
                                               test::Chunk("data", frames)});
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("mpeg.wav"), wav));

  LSoundSourceRef fromMp3 = OpenRecording(mp3), fromWav = OpenRecording(dir_.File("mpeg.wav"));
  ASSERT_TRUE(fromWav->Usable());
  EXPECT_EQ(ReaderName(*fromWav), "mp3");
  // Both buffers are sized from fromMp3->End(), so the lengths must agree before the samples are
  // compared.
  ASSERT_EQ(fromWav->End(), fromMp3->End());
  std::vector<float> a(size_t(fromMp3->End())), b(a.size());
  fromMp3->Read(a.data(), static_cast<int32_t>(a.size()));
  fromWav->Read(b.data(), static_cast<int32_t>(b.size()));
  EXPECT_EQ(a, b);

  // Seeks land inside 0..End, so a negative one restarts at the first frame.
  fromWav->Seek(-5);
  EXPECT_EQ(fromWav->Position(), 0);
  std::vector<float> again(100);
  fromWav->Read(again.data(), 100);
  // After the clamped seek the first 100 frames match the start of the full decode.
  EXPECT_TRUE(std::equal(again.begin(), again.end(), a.begin()));
  fromWav->Seek(fromWav->End() + 10);
  EXPECT_EQ(fromWav->Position(), fromWav->End());
}

}  // namespace
}  // namespace aurivo
