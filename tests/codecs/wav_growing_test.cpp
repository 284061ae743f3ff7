// A recording read while it is being written: a child process writes a WAV
// file block by block, the parent follows it through the open-ended length.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "codecs/FileByteSource.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

constexpr int32_t kBlockFrames = 1500;
constexpr int kBlocks = 4;
constexpr int32_t kTailFrames = 333;  // written just before closing

float Sample(int64_t frame, int channel) {
  const float x = static_cast<float>(frame % 1000) / 1000.0f - 0.5f;
  return channel == 0 ? x : -x / 2;
}

// What the 16-bit file gives back for Sample().
float Stored(float x) {
  const float v = x * 32767.0f;
  return static_cast<float>(static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f)) * 3.0518509e-5f;
}

void WriteBlock(LSoundSink& sink, int64_t first, int32_t frames) {
  std::vector<float> block(2 * static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < 2; ++ch) block[2 * i + ch] = Sample(first + i, ch);
  sink.Write(block.data(), frames);
}

// Child side: one block per "go" byte from the parent, one "ready" byte back.
[[noreturn]] void RunWriter(const std::string& path, int goFd, int readyFd) {
  LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(16000, 2, 16));
  char token = 'r';
  if (sink->Failed() || write(readyFd, &token, 1) != 1) _exit(1);
  for (int block = 0; block < kBlocks; ++block) {
    if (read(goFd, &token, 1) != 1) _exit(2);
    WriteBlock(*sink, int64_t{block} * kBlockFrames, kBlockFrames);
    if (write(readyFd, &token, 1) != 1) _exit(3);
  }
  if (read(goFd, &token, 1) != 1) _exit(4);
  WriteBlock(*sink, int64_t{kBlocks} * kBlockFrames, kTailFrames);
  sink.Release();  // final header
  if (write(readyFd, &token, 1) != 1) _exit(5);
  _exit(0);
}

void ExpectFrames(LSoundSource& source, int64_t first, int32_t frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames));
  source.Read(out.data(), frames);
  for (int32_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_EQ(out[2 * i + ch], Stored(Sample(first + i, ch))) << "frame " << first + i;
}

TEST(WavGrowing, ReaderFollowsAFileAnotherProcessIsWriting) {
  test::TempDir dir;
  const std::string path = dir.File("growing.wav");
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    close(ready[0]);
    RunWriter(path, go[0], ready[1]);
  }
  close(go[0]);
  close(ready[1]);
  char token = 'g';
  ASSERT_EQ(read(ready[0], &token, 1), 1);

  // Only the provisional header so far.
  LSoundSourceRef source = OpenWavSource(path);
  ASSERT_EQ(source->Flags(), 0);
  EXPECT_EQ(source->SampleRate(), 16000);
  EXPECT_EQ(source->End(), 0);

  for (int block = 0; block < kBlocks; ++block) {
    SCOPED_TRACE(block);
    ASSERT_EQ(write(go[1], &token, 1), 1);
    ASSERT_EQ(read(ready[0], &token, 1), 1);
    EXPECT_EQ(source->End(), int64_t{block + 1} * kBlockFrames);
    ExpectFrames(*source, int64_t{block} * kBlockFrames, kBlockFrames);
    // Nothing more on disk yet: silence, and the position waits at the end.
    float probe[2 * 4] = {1, 1, 1, 1, 1, 1, 1, 1};
    source->Read(probe, 4);
    for (float v : probe) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(source->Position(), int64_t{block + 1} * kBlockFrames);
  }

  ASSERT_EQ(write(go[1], &token, 1), 1);
  ASSERT_EQ(read(ready[0], &token, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(go[1]);
  close(ready[0]);

  constexpr int64_t kTotal = int64_t{kBlocks} * kBlockFrames + kTailFrames;
  // The source opened early now sees the real size and reads the tail.
  EXPECT_EQ(source->End(), kTotal);
  ExpectFrames(*source, int64_t{kBlocks} * kBlockFrames, kTailFrames);

  // A fresh open finds the final header: exact length, no longer open-ended.
  LSoundSourceRef fresh = OpenWavSource(path);
  ASSERT_EQ(fresh->Flags(), 0);
  EXPECT_EQ(fresh->End(), kTotal);
  std::unique_ptr<LByteSource> bytes;
  ASSERT_TRUE(OpenFileByteSource(path, &bytes));
  LWavLayout layout;
  ASSERT_EQ(ParseWavHeader(*bytes, &layout), kSourceOk);
  EXPECT_FALSE(layout.OpenEnded());
  EXPECT_EQ(layout.dataSize, kTotal * 4);
}

// In one process: a source on an open writer's file sees it grow and shrink
// (Truncate), and a mono 8-bit file's pad byte never becomes a frame.
TEST(WavGrowing, OpenEndedLengthTracksTruncateAndIgnoresPadByte) {
  test::TempDir dir;
  const std::string path = dir.File("live.wav");
  LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(8000, 1, 8));
  std::vector<float> block(101, 0.5f);
  sink->Write(block.data(), 101);
  LSoundSourceRef source = OpenWavSource(path);
  EXPECT_EQ(source->End(), 101);
  sink->Truncate(40);
  EXPECT_EQ(source->End(), 40);
  source->Seek(1000);
  EXPECT_EQ(source->Position(), 40);
  sink->Write(block.data(), 61);
  EXPECT_EQ(source->End(), 101);
  sink.Release();  // 101 data bytes: a pad byte follows
  EXPECT_EQ(source->End(), 101);
  EXPECT_EQ(OpenWavSource(path)->End(), 101);
}

}  // namespace
}  // namespace aurivo
