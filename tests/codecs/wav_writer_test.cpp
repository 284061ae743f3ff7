// The PCM and float WAV writers: header bytes, provisional header while open,
// pad byte, truncation, failure states and the no-allocation write path.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <vector>

#include "codecs/GsmWav.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/CodecFormats.h"
#include "codecs/WavBytes.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::Bytes;
using test::Get16;
using test::Get32;
using test::ReadFileBytes;

// The file is 50 bytes, so the RIFF size is 42 (50 - 8). The samples show the scaling: 0.5 * 32767
// = 16383.5 rounds to 16384, and -1.0 becomes -32767, not -32768.
TEST(WavWriter, OneStereo16BitFrameGivesExactHeader) {
  test::TempDir dir;
  const std::string path = dir.File("one.wav");
  {
    LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(44100, 2, 16));
    ASSERT_FALSE(sink->Failed());
    const float frame[2] = {0.5f, -1.0f};
    sink->Write(frame, 1);
    EXPECT_EQ(sink->FramesWritten(), 1);
  }
  const Bytes expected = {
      'R', 'I', 'F', 'F', 42, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      18, 0, 0, 0,                          // fmt size: always carries the extra-size field
      1, 0, 2, 0, 0x44, 0xAC, 0, 0,         // PCM, 2 channels, 44100 Hz
      0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0,  // 176400 B/s, align 4, 16 bits, extra 0
      'd', 'a', 't', 'a', 4, 0, 0, 0,
      0x00, 0x40, 0x01, 0x80};  // 16384, -32767
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// Three 8-bit frames make a 3-byte data chunk, so 46 + 3 + 1 pad = 50 bytes. The RIFF size of 41
// counts the data but not the pad. 0, 1.0 and -1.0 are stored as 128, 255 and 1.
TEST(WavWriter, OddDataSizeGetsPadByteOutsideRiffSize) {
  test::TempDir dir;
  const std::string path = dir.File("odd.wav");
  {
    LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(8000, 1, 8));
    const float frames[3] = {0.0f, 1.0f, -1.0f};
    sink->Write(frames, 3);
  }
  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 50u);
  EXPECT_EQ(Get32(file, 4), 41u);
  EXPECT_EQ(Get32(file, 42), 3u);
  EXPECT_EQ(file[46], 128);
  EXPECT_EQ(file[47], 255);
  EXPECT_EQ(file[48], 1);
  EXPECT_EQ(file[49], 0);  // pad
}

TEST(WavWriter, HeaderIsProvisionalWhileOpenAndExistingFileIsReplaced) {
  test::TempDir dir;
  const std::string path = dir.File("open.wav");
  // A 5000-byte file already at the path: the 46-byte size right after opening shows the writer
  // truncated it rather than writing over its start.
  ASSERT_TRUE(test::WriteFileBytes(path, Bytes(5000, 0x5A)));
  LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(22050, 1, 16));
  ASSERT_FALSE(sink->Failed());
  Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 46u);
  // While open, the sizes state an open-ended file: 0xFFFFFFD9 plus the 38 other bytes counted in
  // the RIFF size comes to 0xFFFFFFFF.
  EXPECT_EQ(Get32(file, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(file, 42), 0xFFFFFFD9u);

  std::vector<float> block(1000, 0.25f);
  sink->Write(block.data(), 1000);
  file = ReadFileBytes(path);
  // The data reaches the file straight away, 2 bytes per mono 16-bit frame, while the provisional
  // data size stays.
  EXPECT_EQ(file.size(), 46u + 2000u);
  EXPECT_EQ(Get32(file, 42), 0xFFFFFFD9u);

  sink.Release();
  file = ReadFileBytes(path);
  // Release finishes the header: data 2000 and RIFF 2000 + 38.
  EXPECT_EQ(Get32(file, 4), 2038u);
  EXPECT_EQ(Get32(file, 42), 2000u);
}

// The format to open with, then the header field values expected in the file it writes.
struct HeaderCase {
  LWaveFormat format;
  uint16_t tag, channels, blockAlign, bits;
  uint32_t avgBytes;
};

TEST(WavWriter, HeaderFieldsFollowTheStoredFormat) {
  // An extensible float format with float as its subformat: the expected row shows the header
  // stored as plain float (tag 3) with the 18-byte fmt chunk and no extra bytes.
  LWaveFormat extensibleFloat = LWaveFormat::Float(48000, 2);
  extensibleFloat.formatTag = kWaveFormatExtensible;
  extensibleFloat.extraSize = 22;
  const Bytes extra = test::ExtensibleExtra(32, 3, kWaveFormatFloat);
  std::copy(extra.begin(), extra.end(), extensibleFloat.extra.begin());
  LWaveFormat pcm12 = LWaveFormat::Pcm(8000, 1, 16);
  // The expected row is block align 2 and 16 bits.
  pcm12.bitsPerSample = 12;  // stored in 2 bytes, stated as 16 bits
  const HeaderCase cases[] = {
      {LWaveFormat::Pcm(8000, 1, 8), 1, 1, 1, 8, 8000},
      {LWaveFormat::Pcm(44100, 2, 16), 1, 2, 4, 16, 176400},
      {LWaveFormat::Pcm(96000, 2, 24), 1, 2, 6, 24, 576000},
      {LWaveFormat::Pcm(48000, 6, 32), 1, 6, 24, 32, 1152000},
      {LWaveFormat::Float(44100, 1), 3, 1, 4, 32, 176400},
      {extensibleFloat, 3, 2, 8, 32, 384000},
      {pcm12, 1, 1, 2, 16, 16000},
  };
  test::TempDir dir;
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.format.bitsPerSample);
    const std::string path = dir.File("h.wav");
    { LSoundSinkRef sink = CreateWavWriter(path, c.format); ASSERT_FALSE(sink->Failed()); }
    const Bytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 46u);
    EXPECT_EQ(Get32(file, 16), 18u);
    EXPECT_EQ(Get16(file, 20), c.tag);
    EXPECT_EQ(Get16(file, 22), c.channels);
    EXPECT_EQ(Get32(file, 24), c.format.sampleRate);
    EXPECT_EQ(Get32(file, 28), c.avgBytes);
    EXPECT_EQ(Get16(file, 32), c.blockAlign);
    EXPECT_EQ(Get16(file, 34), c.bits);
    EXPECT_EQ(Get16(file, 36), 0u);
    EXPECT_EQ(Get32(file, 4), 38u);
    // Opened and closed with no frames written: data size 0 and RIFF size 38.
    EXPECT_EQ(Get32(file, 42), 0u);
  }
}

TEST(WavWriter, TruncateCutsFileAndFrameCount) {
  struct Case {
    int64_t truncateTo;
    int64_t framesAfter;
  };
  // Cutting past or at the 100 frames written keeps them all, 40 cuts to 40, and 0 or a negative
  // count empties the data.
  const Case cases[] = {{200, 100}, {100, 100}, {40, 40}, {0, 0}, {-5, 0}};
  test::TempDir dir;
  std::vector<float> block(2 * 100, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.truncateTo);
    const std::string path = dir.File("t.wav");
    {
      LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(44100, 2, 16));
      sink->Write(block.data(), 100);
      sink->Truncate(c.truncateTo);
      EXPECT_EQ(sink->FramesWritten(), c.framesAfter);
      // The file shrinks at once: 46 header bytes plus 4 bytes per 16-bit stereo frame.
      EXPECT_EQ(std::filesystem::file_size(path), 46u + 4u * c.framesAfter);
      sink->Write(block.data(), 10);  // continues at the cut
      EXPECT_FALSE(sink->Failed());
    }
    const Bytes file = ReadFileBytes(path);
    EXPECT_EQ(file.size(), 46u + 4u * (c.framesAfter + 10));
    EXPECT_EQ(Get32(file, 42), 4u * (c.framesAfter + 10));
  }
}

TEST(WavWriter, UnwritableTargetsAndUnwritableFormatsGiveFailedSinks) {
  test::TempDir dir;
  // Each format here has one field the writer cannot work with; the test expects every one of them
  // to give a failed sink.
  LWaveFormat gsm = LWaveFormat::Pcm(0, 1, 16);
  gsm.formatTag = kWaveFormatGsm610;
  LWaveFormat adpcm = LWaveFormat::Pcm(8000, 1, 4);
  adpcm.formatTag = kWaveFormatAdpcm;
  LWaveFormat float64 = LWaveFormat::Float(8000, 1);
  float64.bitsPerSample = 64;
  LWaveFormat noChannels = LWaveFormat::Pcm(8000, 1, 16);
  noChannels.channels = 0;
  LWaveFormat noRate = LWaveFormat::Pcm(0, 1, 16);
  struct Case {
    const char* name;
    std::string path;
    LWaveFormat format;
  };
  const Case cases[] = {
      {"missing folder", dir.File("no/such/folder/x.wav"), LWaveFormat::Pcm(44100, 2, 16)},
      {"path is a folder", dir.Path(), LWaveFormat::Pcm(44100, 2, 16)},
      {"gsm at 0 Hz", dir.File("g.wav"), gsm},
      {"ms adpcm (no codec writer yet)", dir.File("a.wav"), adpcm},
      {"64-bit float", dir.File("f.wav"), float64},
      {"0 channels", dir.File("c.wav"), noChannels},
      {"0 Hz", dir.File("r.wav"), noRate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LSoundSinkRef sink = CreateWavWriter(c.path, c.format);
    EXPECT_TRUE(sink->Failed());
    const float frame[2] = {0.1f, 0.2f};
    // Write and Truncate on a failed sink must leave it usable for the loop to go on, without
    // crashing.
    sink->Write(frame, 1);  // harmless
    sink->Truncate(0);
  }
  // The "path is a folder" case must not remove or replace the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
}

TEST(WavWriter, WriteAllocatesNothingAndSplitsLargeBlocks) {
  test::TempDir dir;
  const std::string path = dir.File("big.wav");
  // Three full writer blocks plus 17 more frames, so a single Write has to be split across several
  // internal blocks.
  std::vector<float> block(2 * 3 * kWavWriterBlockFrames + 2 * 17);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
  const int32_t frames = static_cast<int32_t>(block.size() / 2);
  {
    LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(44100, 2, 24));
    {
      // Counts heap allocations made by the large write, a short write, a write of 5 frames from a
      // null pointer and a Truncate; the expected count is zero.
      test::ScopedAllocationCounter counter;
      sink->Write(block.data(), frames);
      sink->Write(block.data(), 5);
      sink->Write(nullptr, 5);
      sink->Truncate(frames);
      EXPECT_EQ(counter.Count(), 0u);
    }
    // The Truncate cut the count back to the large block's frames, whatever the two short writes
    // added.
    EXPECT_EQ(sink->FramesWritten(), frames);
    EXPECT_FALSE(sink->Failed());
  }
  const Bytes file = ReadFileBytes(path);
  // 6 bytes per 24-bit stereo frame.
  ASSERT_EQ(file.size(), 46u + 6u * frames);
  // The last frame of the big block arrived in the right place: 24-bit, bits 8–31 kept.
  const size_t last = 46 + 6u * (frames - 1);
  for (int ch = 0; ch < 2; ++ch) {
    const float x = block[2 * (frames - 1) + ch];
    // Expected value: scale to the 32-bit range, round half away from zero, and keep the top 24
    // bits with a shift of 8.
    const int64_t q = static_cast<int64_t>(x * 2147483647.0 + (x < 0 ? -0.5 : 0.5)) >> 8;
    // Sign-extends the three stored bytes by shifting them to the top of a 32-bit value and
    // arithmetic-shifting back by 8.
    const int64_t stored = static_cast<int32_t>(static_cast<uint32_t>(file[last + 3 * ch] | (file[last + 3 * ch + 1] << 8) |
                                                                      (file[last + 3 * ch + 2] << 16)) << 8) >> 8;
    EXPECT_EQ(stored, q);
  }
}

// Past the most data a RIFF header can state, frames are counted but not
// stored, and the file stays a valid WAV of what fits (a lowered ceiling
// stands in for the 4 GiB one).
TEST(WavWriter, DataBeyondTheHeaderCeilingIsDroppedNotWrapped) {
  test::TempDir dir;
  const std::string path = dir.File("ceiling.wav");
  std::vector<float> block(2 * 200, 0.25f);
  {
    // With a 1002-byte data ceiling and 4-byte frames, 250 frames (1000 bytes) fit; the 200-frame
    // write stays under it.
    LSoundSinkRef sink = detail::CreateWavWriterWithLimit(path, LWaveFormat::Pcm(8000, 2, 16), 1002);
    sink->Write(block.data(), 200);
    EXPECT_FALSE(sink->Failed());
    // This write crosses the ceiling: the sink reports failure, yet FramesWritten still counts all
    // 300 frames, while the file holds only the 1000 bytes that fit.
    sink->Write(block.data(), 100);  // 250 frames fit in 1002 bytes
    EXPECT_TRUE(sink->Failed());
    EXPECT_EQ(sink->FramesWritten(), 300);
    EXPECT_EQ(std::filesystem::file_size(path), 46u + 1000u);
    // 280 is still past the 250 frames that fit, so the file keeps its 1000 data bytes.
    sink->Truncate(280);  // still past the ceiling: the file keeps what it has
    EXPECT_EQ(std::filesystem::file_size(path), 46u + 1000u);
  }
  Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 1046u);
  EXPECT_EQ(Get32(file, 42), 1000u);
  EXPECT_EQ(Get32(file, 4), 1038u);
}

// Runs `write` in a child process whose files may not grow past `limit`
// bytes, as on a full disk (the kernel cuts writes short); true when the
// child exited 0.
template <class Write>
bool WithFileSizeLimit(rlim_t limit, Write write) {
  // The size limit is set in a forked child so it never applies to the test process itself.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit is cut short or fails instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    // _exit ends the child without running atexit handlers or flushing the stdio state it shares
    // with the parent.
    _exit(write());
  }
  int status = 0;
  // True only when the child exited normally with status 0, not when it was killed by a signal.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A full disk ends a recording: every writer keeps the whole frames or
// blocks that reached the file, and its header states exactly those, so
// the file on disk is a valid WAV of that length and nothing more.
TEST(WavWriter, FullDiskLeavesAHeaderThatMatchesTheBytesOnDisk) {
  struct Case {
    const char* name;
    LWaveFormat format;
  };
  const Case cases[] = {
      {"pcm8 mono", LWaveFormat::Pcm(11025, 1, 8)},
      {"pcm16 stereo", LWaveFormat::Pcm(8000, 2, 16)},
      {"pcm24 stereo", LWaveFormat::Pcm(44100, 2, 24)},
      {"float stereo", LWaveFormat::Float(22050, 2)},
      {"a-law mono", test::DriverFormat(kWaveFormatAlaw, 8000, 1)},
      {"ima adpcm stereo", test::DriverFormat(kWaveFormatImaAdpcm, 22050, 2)},
      {"ms adpcm mono", test::DriverFormat(kWaveFormatAdpcm, 11025, 1)},
      {"gsm", GsmWavFormat(8000)},
  };
  constexpr rlim_t kLimit = 5001;  // odd, and not on any block boundary
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("full.wav");
    // The child returns 0 only if the sink opened and then failed; 10 means it failed at open and
    // 11 that it never failed.
    ASSERT_TRUE(WithFileSizeLimit(kLimit, [&] {
      LSoundSinkRef sink = CreateWavWriter(path, c.format);
      if (sink->Failed()) return 10;
      // Ten writes of 4000 frames each, far more than the 5001 bytes the limit lets into the file.
      std::vector<float> noise(size_t{4000} * c.format.channels);
      for (size_t i = 0; i < noise.size(); ++i) noise[i] = 0.4f * std::sin(0.37f * static_cast<float>(i));
      for (int i = 0; i < 10; ++i) sink->Write(noise.data(), 4000);
      return sink->Failed() ? 0 : 11;
    }));
    const Bytes file = ReadFileBytes(path);
    // The data chunk's size field is the last 4 bytes of a header that grows with the format's
    // extra bytes.
    const size_t header = 46 + c.format.extraSize;
    ASSERT_GE(file.size(), header);
    const uint32_t data = Get32(file, header - 4);
    // The pad byte of an odd size may itself not fit any more.
    EXPECT_TRUE(file.size() == header + data || ((data & 1u) && file.size() == header + data + 1))
        << "the header states " << data << " data bytes in a file of " << file.size();
    // The RIFF size must agree with the stated data size: data + 38 + extraSize.
    EXPECT_EQ(Get32(file, 4), data + 38 + c.format.extraSize);
    EXPECT_EQ(data % c.format.blockAlign, 0u) << "a partial block is counted";
    // At most about two blocks may be lost to the limit. For 16-bit stereo the header is 46 and
    // the block 4, so data must exceed 4946; with data at most 4955, whole frames give 4952.
    EXPECT_GT(data, 5001u - header - 2 * c.format.blockAlign - 1) << "whole blocks that fitted were dropped";
    LSoundSourceRef reader = OpenWavSource(path);
    EXPECT_TRUE(reader->Usable());
    EXPECT_GT(reader->End(), 0);
  }
}

// A disk too full for even the header leaves no empty file behind.
TEST(WavWriter, FullDiskBeforeTheHeaderLeavesNoFile) {
  for (const LWaveFormat& format : {LWaveFormat::Pcm(44100, 2, 16), test::DriverFormat(kWaveFormatMulaw, 8000, 1),
                                    GsmWavFormat(8000)}) {
    test::TempDir dir;
    const std::string path = dir.File("none.wav");
    // A 20-byte limit is smaller than any of these headers, so creating the writer must fail.
    EXPECT_TRUE(WithFileSizeLimit(20, [&] { return CreateWavWriter(path, format)->Failed() ? 0 : 1; }));
    // The failed create must also leave no file at the path.
    EXPECT_FALSE(std::filesystem::exists(path)) << format.formatTag;
  }
}

}  // namespace
}  // namespace aurivo
