// The raw ".gsm" reader: length, reading in any chunking, seeking inside
// frames, silence outside the data, a file encoded by sox.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/GsmRawSource.h"
#include "codecs/gsm_test_support.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// `frames` frames of our encoder's output for a speech-like signal.
std::vector<uint8_t> RawFile(int frames, uint32_t seed = 1) {
  // The signal is exactly `frames` × 160 samples long, so every frame is full, and the seed keeps
  // the bytes the same from run to run.
  const std::vector<float> signal = test::SpeechLike(static_cast<size_t>(frames) * kGsmFrameSamples, seed);
  LGsmEncoder encoder;
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * kGsmFrameBytes);
  // One encoder encodes all frames in order, so each frame is encoded with the state left by the
  // frames before it.
  for (int f = 0; f < frames; ++f) {
    LGsmFrameParams params;
    encoder.EncodeFrame(signal.data() + f * kGsmFrameSamples, params);
    PackGsmFrame(params, bytes.data() + f * kGsmFrameBytes);
  }
  return bytes;
}

// A straight decode of the frames from `firstFrame` on, with a fresh decoder.
std::vector<float> StraightDecode(const std::vector<uint8_t>& bytes, size_t firstFrame = 0) {
  LGsmDecoder decoder;
  // Integer division drops any trailing bytes short of a 33-byte frame, as the source is expected
  // to do.
  const size_t frames = bytes.size() / kGsmFrameBytes;
  std::vector<float> out;
  // Starting a new decoder at `firstFrame` gives the reference for a seek: after a seek, the
  // source must decode as if its decoder were reset at the frame it lands in.
  for (size_t f = firstFrame; f < frames; ++f) {
    float pcm[kGsmFrameSamples];
    decoder.DecodeStandardFrame(bytes.data() + f * kGsmFrameBytes, pcm);
    out.insert(out.end(), pcm, pcm + kGsmFrameSamples);
  }
  return out;
}

LGsmRawSource Open(const std::vector<uint8_t>& bytes) {
  return LGsmRawSource(std::make_unique<LMemoryByteSource>(bytes));
}

// Reads in pieces of at most `chunk` samples, the last one shorter; for example 1000 samples in
// chunks of 333 read 333, 333, 333, then 1.
std::vector<float> ReadAll(LSoundSource& source, int64_t samples, int chunk) {
  std::vector<float> out(static_cast<size_t>(samples));
  for (int64_t done = 0; done < samples;) {
    const int n = static_cast<int>(std::min<int64_t>(chunk, samples - done));
    source.Read(out.data() + done, n);
    done += n;
  }
  return out;
}

TEST(GsmRawSource, DescribesTheFile) {
  // 100 frames × 33 bytes = 3300 bytes, and 100 × 160 samples = 16000 samples.
  const std::vector<uint8_t> bytes = RawFile(100);  // 3300 bytes
  ASSERT_EQ(bytes.size(), 3300u);
  LGsmRawSource source = Open(bytes);
  EXPECT_EQ(source.Flags(), kSourceOk);
  EXPECT_EQ(source.SampleRate(), 8000);
  EXPECT_EQ(source.Channels(), 1);
  EXPECT_FLOAT_EQ(source.Resolution(), 32767.0f / 16384.0f);
  EXPECT_EQ(source.End(), 16000);
  EXPECT_EQ(source.Position(), 0);

  // A trailing partial frame does not count.
  std::vector<uint8_t> longer = bytes;
  // 32 extra bytes is one short of a frame, so the length stays at 100 frames.
  longer.resize(3300 + 32, 0xAB);
  EXPECT_EQ(Open(longer).End(), 16000);
  EXPECT_EQ(Open({}).End(), 0);
  EXPECT_EQ(Open(std::vector<uint8_t>(32, 0xD0)).End(), 0);
}

TEST(GsmRawSource, MissingByteSourceCannotOpen) {
  LGsmRawSource source(nullptr);
  EXPECT_EQ(source.Flags(), kSourceCannotOpen);
  EXPECT_EQ(source.End(), 0);
  // Only out[0] starts at 1.0; the rest start at zero, so the loop shows that Read wrote silence
  // over that first value.
  float out[10] = {1.0f};
  source.Read(out, 10);
  for (const float v : out) EXPECT_EQ(v, 0.0f);
  // The factory path must give the same cannot-open state.
  LSoundSourceRef ref = OpenGsmRawSource(nullptr);
  EXPECT_EQ(ref->Flags(), kSourceCannotOpen);
}

TEST(GsmRawSource, AnyChunkingMatchesAStraightDecode) {
  const std::vector<uint8_t> bytes = RawFile(25);
  std::vector<float> expected = StraightDecode(bytes);
  const int64_t length = static_cast<int64_t>(expected.size());
  // Reading 500 samples past the end must give zeros.
  expected.resize(expected.size() + 500, 0.0f);  // silence beyond the end
  // The sizes sit on both sides of the 160-sample frame, and 5000 is more than the whole 4000
  // samples, so one read crosses every frame.
  for (const int chunk : {1, 7, 159, 160, 161, 320, 333, 1000, 5000}) {
    SCOPED_TRACE(chunk);
    LGsmRawSource source = Open(bytes);
    EXPECT_EQ(ReadAll(source, static_cast<int64_t>(expected.size()), chunk), expected);
    EXPECT_EQ(source.Position(), length);  // silence past the end does not count
    EXPECT_EQ(source.End(), length);
  }
}

TEST(GsmRawSource, SeekStartsInsideTheFrame) {
  const std::vector<uint8_t> bytes = RawFile(100);
  LGsmRawSource source = Open(bytes);
  // 170 lies in frame 1 (samples 160 to 319), at offset 10.
  source.Seek(170);
  EXPECT_EQ(source.Position(), 170);
  // The second frame from a reset decoder, from its offset 10 on.
  const std::vector<float> fresh = StraightDecode(bytes, 1);
  const std::vector<float> got = ReadAll(source, 400, 400);
  // `fresh` starts at sample 160, so its index 10 is sample 170; the 400 samples run on into
  // frames 2 and 3 with the same decoder state.
  EXPECT_EQ(got, std::vector<float>(fresh.begin() + 10, fresh.begin() + 410));
}

TEST(GsmRawSource, RandomSeeksMatchAFreshDecodeFromTheirFrame) {
  const std::vector<uint8_t> bytes = RawFile(40);
  LGsmRawSource source = Open(bytes);
  std::mt19937 random(23);
  for (int trial = 0; trial < 40; ++trial) {
    // End is 40 × 160 = 6400, so the target is in 0 to 6399.
    const int64_t target = random() % source.End();
    const int chunk = 1 + static_cast<int>(random() % 700);
    source.Seek(target);
    const size_t frame = static_cast<size_t>(target / kGsmFrameSamples);
    std::vector<float> expected = StraightDecode(bytes, frame);
    // For target 1234, frame 7 starts at sample 1120, so the first 114 samples are dropped.
    expected.erase(expected.begin(), expected.begin() + target % kGsmFrameSamples);
    // At most 1000 samples are compared; targets near the end compare only what is left.
    expected.resize(std::min<size_t>(expected.size(), 1000));
    ASSERT_EQ(ReadAll(source, static_cast<int64_t>(expected.size()), chunk), expected) << target;
  }
}

TEST(GsmRawSource, SeeksAreClampedToTheData) {
  const std::vector<uint8_t> bytes = RawFile(10);
  const std::vector<float> straight = StraightDecode(bytes);
  LGsmRawSource source = Open(bytes);

  // 10 frames × 160 = 1600 samples.
  source.Seek(1'000'000);  // beyond: parked at the length
  EXPECT_EQ(source.Position(), 1600);
  float tail[300];
  // Reading at the end gives silence and leaves the position at 1600.
  source.Read(tail, 300);
  for (const float v : tail) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(source.Position(), 1600);

  // From position 0 the decoder starts fresh, so the output must match the straight decode from
  // the start.
  source.Seek(-250);  // before the start: the start
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(ReadAll(source, 400, 97), std::vector<float>(straight.begin(), straight.begin() + 400));

  // Sample 1595 is offset 155 in frame 9, so 5 real samples remain and 15 of silence follow.
  source.Seek(1600 - 5);  // the last samples of a fresh decode of the last frame, then silence
  const std::vector<float> lastFrame = StraightDecode(bytes, 9);
  std::vector<float> end = ReadAll(source, 20, 20);
  EXPECT_EQ(std::vector<float>(end.begin(), end.begin() + 5), std::vector<float>(lastFrame.end() - 5, lastFrame.end()));
  for (int i = 5; i < 20; ++i) EXPECT_EQ(end[i], 0.0f);
}

TEST(GsmRawSource, CorruptFramesDecodeWithoutError) {
  // 50 frames of random bytes; every bit pattern unpacks to some frame, so the source opens
  // normally and each output sample must be finite.
  std::vector<uint8_t> bytes(33 * 50);
  std::mt19937 random(3);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  LGsmRawSource source = Open(bytes);
  EXPECT_EQ(source.Flags(), kSourceOk);
  for (const float v : ReadAll(source, source.End(), 256)) ASSERT_TRUE(std::isfinite(v));
}

TEST(GsmRawSource, ReadsWhatSoxEncodes) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  test::TempDir dir;
  const std::vector<float> signal = test::SpeechLike(16000, 8);
  std::vector<int16_t> pcm(signal.size());
  // Converts to 16-bit signed samples for sox's raw input.
  for (size_t i = 0; i < signal.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(signal[i] * 32767.0f));
  test::WriteFileBytes(dir.File("in.raw"), pcm.data(), pcm.size() * 2);
  ASSERT_EQ(test::RunCommand("sox -t raw -r 8000 -e signed -b 16 -c 1 -L '" + dir.File("in.raw") + "' '" +
                             dir.File("out.gsm") + "'"),
            0);
  // sox's own decode of the file is the reference.
  ASSERT_EQ(test::RunCommand("sox '" + dir.File("out.gsm") + "' -t raw -e signed -b 16 -L '" +
                             dir.File("back.raw") + "'"),
            0);
  const std::vector<uint8_t> gsm = test::ReadFileBytes(dir.File("out.gsm"));
  const std::vector<float> soxDecode = test::FromPcm16(test::ReadFileBytes(dir.File("back.raw")));
  LGsmRawSource source = Open(gsm);
  // Both decoders must give the same sample count for the same file.
  ASSERT_EQ(source.End(), static_cast<int64_t>(soxDecode.size()));
  const std::vector<float> ours = ReadAll(source, source.End(), 4096);
  const double snr = test::SnrDb(ours, soxDecode);
  std::printf("  sox-encoded .gsm: our decode vs sox decode SNR %.1f dB\n", snr);
  EXPECT_GT(snr, 45.0);  // only the 13-bit post-processing differs
}

TEST(GsmRawSource, ReadAllocatesNothing) {
  const std::vector<uint8_t> bytes = RawFile(30);
  LGsmRawSource source = Open(bytes);
  std::vector<float> out(1000);
  // Counting starts after the source and buffer exist; 5 × 777 = 3885 samples cross many frame
  // boundaries inside the 4800-sample file, and a seek and read follow.
  test::ScopedAllocationCounter counter;
  for (int i = 0; i < 5; ++i) source.Read(out.data(), 777);
  source.Seek(1234);
  source.Read(out.data(), 100);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
}  // namespace aurivo
