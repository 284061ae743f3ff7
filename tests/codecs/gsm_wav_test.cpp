// GSM in WAV (tag 49): the block encoder and sink, the data-chunk reader,
// and sox reading what we write.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/GsmWav.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "codecs/gsm_test_support.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::kGsmWavHeaderBytes;

// Writes `samples` through the sink in pieces of at most `chunk`; leaving the inner scope destroys
// the sink, which finishes the file by writing the final header and any pad byte into `file`.
std::vector<uint8_t> WriteWav(const std::vector<float>& samples, int chunk, uint32_t rate = 8000) {
  std::vector<uint8_t> file;
  {
    // The memory output first places a provisional header in `file`, so appended blocks start at
    // byte 48.
    LGsmWavSink sink(rate, std::make_unique<test::MemoryWavOutput>(file, rate));
    EXPECT_FALSE(sink.Failed());
    for (size_t done = 0; done < samples.size();) {
      const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(chunk), samples.size() - done));
      sink.Write(samples.data() + done, n);
      done += n;
    }
    // FramesWritten counts samples handed in, not the padded block total.
    EXPECT_EQ(sink.FramesWritten(), static_cast<int64_t>(samples.size()));
  }  // finishes
  return file;
}

// Little-endian 32-bit read, as in WAV headers.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// A reader over a whole file, positioned at the data.
LGsmWavSource OpenWav(const std::vector<uint8_t>& file, int32_t rate = 8000, int64_t dataSize = -1) {
  // The reader is placed at byte 48, the start of the data chunk after the header.
  auto bytes = std::make_unique<LMemoryByteSource>(file);
  EXPECT_TRUE(bytes->Seek(kGsmWavHeaderBytes));
  // A negative `dataSize` means using the size the header states at byte 44.
  const uint32_t size = dataSize >= 0 ? static_cast<uint32_t>(dataSize) : Le32(file, 44);
  return LGsmWavSource(std::move(bytes), rate, size);
}

std::vector<float> ReadAll(LSoundSource& source, int64_t samples, int chunk) {
  std::vector<float> out(static_cast<size_t>(samples));
  for (int64_t done = 0; done < samples;) {
    const int n = static_cast<int>(std::min<int64_t>(chunk, samples - done));
    source.Read(out.data() + done, n);
    done += n;
  }
  return out;
}

TEST(GsmWavWriter, ThousandSamplesMakeFourBlocks) {
  const std::vector<float> samples = test::SpeechLike(1000, 1);
  const std::vector<uint8_t> file = WriteWav(samples, 1000);
  // 1000 samples need 4 blocks of 320 (3 full and 1 padded), and 4 × 65 = 260 bytes.
  ASSERT_EQ(file.size(), kGsmWavHeaderBytes + 260);  // 3 full blocks, 1 padded; even, so no pad byte
  EXPECT_EQ(Le32(file, 44), 260u);
  // The RIFF size is the file size less 8: 48 + 260 − 8 = 300.
  EXPECT_EQ(Le32(file, 4), 300u);
  LGsmWavSource source = OpenWav(file);
  // The padded block counts in full: 4 × 320 = 1280.
  EXPECT_EQ(source.End(), 1280);
  EXPECT_EQ(source.Flags(), kSourceOk);
  EXPECT_EQ(source.SampleRate(), 8000);
}

TEST(GsmWavWriter, OddBlockCountGetsAPadByte) {
  // 320 samples make one 65-byte block, an odd count, so a zero pad byte follows it outside the
  // stated size.
  const std::vector<uint8_t> file = WriteWav(test::SpeechLike(320, 2), 320);
  EXPECT_EQ(Le32(file, 44), 65u);
  EXPECT_EQ(file.size(), kGsmWavHeaderBytes + 66);
  EXPECT_EQ(file.back(), 0);
  EXPECT_EQ(OpenWav(file).End(), 320);

  // No samples give no blocks, only the 48-byte header.
  const std::vector<uint8_t> empty = WriteWav({}, 1);
  EXPECT_EQ(Le32(empty, 44), 0u);
  EXPECT_EQ(empty.size(), kGsmWavHeaderBytes);
}

TEST(GsmWavWriter, ChunkingDoesNotChangeTheBytes) {
  const std::vector<float> samples = test::SpeechLike(5000, 3);
  const std::vector<uint8_t> whole = WriteWav(samples, 5000);
  // Sizes around the 320-sample block must give the same bytes as one whole write.
  for (const int chunk : {1, 13, 319, 320, 321, 640, 999}) EXPECT_EQ(WriteWav(samples, chunk), whole) << chunk;
}

TEST(GsmWavWriter, RoundTripsThroughTheReader) {
  const std::vector<float> samples = test::SpeechLike(8000, 4);
  const std::vector<uint8_t> file = WriteWav(samples, 700);
  LGsmWavSource source = OpenWav(file);
  // 8000 / 320 = 25, so no padding.
  ASSERT_EQ(source.End(), 8000);  // 25 blocks exactly
  const std::vector<float> back = ReadAll(source, 8000, 555);
  const double snr = test::SnrDb(samples, back);
  std::printf("  WAV GSM round trip SNR %.1f dB\n", snr);
  EXPECT_GT(snr, 13.0);  // the codec's own fidelity on this signal (about 16 dB)
}

TEST(GsmWavWriter, FailedAppendFailsTheSinkButCompletesTheHeader) {
  std::vector<uint8_t> file;
  // The output refuses any append that would take the data past 130 bytes: the third block gives
  // 130 + 65 = 195.
  auto output = std::make_unique<test::MemoryWavOutput>(file, 8000, 130);  // room for two blocks
  test::MemoryWavOutput* raw = output.get();
  LGsmWavSink sink(8000, std::move(output));
  const std::vector<float> samples = test::SpeechLike(3200, 5);
  // 3200 samples are 10 blocks; the third append fails.
  sink.Write(samples.data(), 3200);
  EXPECT_TRUE(sink.Failed());
  // Finish still reaches the output once but reports the earlier failure.
  EXPECT_FALSE(sink.Finish());
  EXPECT_EQ(raw->finishCalls, 1);
  // The final header states only the 130 bytes that were written, 2 × 320 = 640 samples.
  EXPECT_EQ(Le32(file, 44), 130u);
  EXPECT_EQ(OpenWav(file).End(), 640);

  // With no output the sink starts failed, and Write must still return without use of it.
  LGsmWavSink missing(8000, nullptr);
  EXPECT_TRUE(missing.Failed());
  missing.Write(samples.data(), 10);
}

TEST(GsmWavSource, DataSizeRules) {
  const std::vector<uint8_t> file = WriteWav(test::SpeechLike(3200, 6), 3200);  // 10 blocks, 650 bytes
  struct Row {
    const char* what;
    int64_t dataSize;
    int64_t frames;
  };
  // 650 bytes are 10 blocks; 649 keeps 9 whole blocks (2880 samples); the values from 0xFFFFFF00
  // upward all read to the end of the 650 bytes the file holds.
  const Row rows[] = {
      {"as written", 650, 3200},
      {"partial block ignored", 649, 2880},
      {"smaller size is honoured", 130, 640},
      {"unknown size: to the end of the file", 0xFFFFFFFF, 3200},
      {"just above the unknown mark", 0xFFFFFF01, 3200},
      {"larger than the file: what the file holds", 0xFFFFFF00, 3200},
      {"zero", 0, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(OpenWav(file, 8000, row.dataSize).End(), row.frames) << row.what;

  // A data start beyond the end of the file holds nothing.
  auto bytes = std::make_unique<LMemoryByteSource>(std::vector<uint8_t>(10));
  // Ten bytes is less than one 65-byte block, so nothing can be read.
  EXPECT_EQ(LGsmWavSource(std::move(bytes), 8000, 0xFFFFFFFF).End(), 0);
  EXPECT_EQ(LGsmWavSource(nullptr, 8000, 650).Flags(), kSourceCannotOpen);
}

TEST(GsmWavSource, SeeksMatchAFreshDecodeFromTheirBlock) {
  const std::vector<uint8_t> file = WriteWav(test::SpeechLike(320 * 20, 7), 320);
  LGsmWavSource source = OpenWav(file);
  std::mt19937 random(29);
  for (int trial = 0; trial < 30; ++trial) {
    // End is 20 × 320 = 6400, so the target is in 0 to 6399.
    const int64_t target = random() % source.End();
    source.Seek(target);
    EXPECT_EQ(source.Position(), target);
    // Reference: a reader over the file with the blocks before the target cut out.
    const size_t block = static_cast<size_t>(target / kGsmWavBlockSamples);
    std::vector<uint8_t> cut(file.begin(), file.begin() + kGsmWavHeaderBytes);
    cut.insert(cut.end(), file.begin() + kGsmWavHeaderBytes + block * kGsmWavBlockBytes, file.end());
    // The size is given because the copied header still states the uncut data size.
    LGsmWavSource fresh = OpenWav(cut, 8000, static_cast<int64_t>(cut.size() - kGsmWavHeaderBytes));
    std::vector<float> expected = ReadAll(fresh, fresh.End(), 4096);
    // For target 1000, block 3 starts at 960, so 40 samples are dropped.
    expected.erase(expected.begin(), expected.begin() + target % kGsmWavBlockSamples);
    const int chunk = 1 + static_cast<int>(random() % 900);
    ASSERT_EQ(ReadAll(source, static_cast<int64_t>(expected.size()), chunk), expected) << target;
  }
  // Seeks outside the data are clamped to 0 and to End.
  source.Seek(-10);
  EXPECT_EQ(source.Position(), 0);
  source.Seek(source.End() + 5);
  EXPECT_EQ(source.Position(), source.End());
}

TEST(GsmWavSource, SoxReadsWhatWeWrite) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  test::TempDir dir;
  const std::vector<float> samples = test::SpeechLike(16000, 9);
  // 16000 / 320 = 50 whole blocks.
  const std::vector<uint8_t> file = WriteWav(samples, 1024);
  test::WriteFileBytes(dir.File("ours.wav"), file.data(), file.size());
  const std::string command =
      "sox '" + dir.File("ours.wav") + "' -t raw -e signed -b 16 -L '" + dir.File("sox.raw") + "'";
  ASSERT_EQ(test::RunCommand(command), 0);
  const std::vector<float> soxDecode = test::FromPcm16(test::ReadFileBytes(dir.File("sox.raw")));
  LGsmWavSource source = OpenWav(file);
  // Both decoders must yield the same sample count.
  ASSERT_EQ(static_cast<int64_t>(soxDecode.size()), source.End());
  const std::vector<float> ours = ReadAll(source, source.End(), 4096);
  const double snr = test::SnrDb(ours, soxDecode);
  std::printf("  our tag-49 WAV: sox decode vs our decode SNR %.1f dB\n", snr);
  EXPECT_GT(snr, 45.0);  // only the 13-bit post-processing differs (measured about 50 dB)
}

// ------------------------------------------------ through the WAV factories

TEST(GsmWavFile, WriterFactoryAndReaderRoundTrip) {
  test::TempDir dir;
  const std::string path = dir.File("gsm.wav");
  const std::vector<float> samples = test::SpeechLike(1000, 12);
  {
    // The GSM format makes the factory give a mono 8000 Hz sink; it is destroyed at the end of the
    // scope, which finishes the file.
    LSoundSinkRef sink = CreateWavWriter(path, GsmWavFormat(8000));
    ASSERT_FALSE(sink->Failed());
    EXPECT_EQ(sink->Channels(), 1);
    EXPECT_EQ(sink->SampleRate(), 8000);
    sink->Write(samples.data(), 1000);
  }
  const std::vector<uint8_t> file = test::ReadFileBytes(path);
  // Same layout as the memory path: 4 blocks, 260 bytes.
  ASSERT_EQ(file.size(), kGsmWavHeaderBytes + 260);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + kGsmWavHeaderBytes), test::GsmWavHeader(8000, 260));
  // The same bytes as the block encoder over memory.
  EXPECT_EQ(file, WriteWav(samples, 1000));

  LSoundSourceRef source = OpenWavSource(path);
  ASSERT_EQ(source->Flags(), kSourceOk);
  EXPECT_EQ(source->End(), 1280);
  EXPECT_EQ(source->SampleRate(), 8000);
  EXPECT_FLOAT_EQ(source->Resolution(), 32767.0f / 16384.0f);
  LGsmWavSource direct = OpenWav(file);
  // The factory source is read in 300-sample pieces, the direct reader in one piece, and both must
  // agree.
  EXPECT_EQ(ReadAll(*source, 1280, 300), ReadAll(direct, 1280, 1280));
}

TEST(GsmWavFile, GrowingFileIsFollowedUntilItsSizeIsStated) {
  test::TempDir dir;
  const std::string path = dir.File("growing.wav");
  const std::vector<float> samples = test::SpeechLike(6400, 13);
  LSoundSinkRef sink = CreateWavWriter(path, GsmWavFormat(8000));
  // The sink stays open, so the data size is not yet stated; 3200 samples are 10 whole blocks.
  sink->Write(samples.data(), 3200);  // 10 blocks on disk

  LSoundSourceRef source = OpenWavSource(path);
  ASSERT_EQ(source->Flags(), kSourceOk);
  // The reader's end follows the whole blocks now in the file.
  EXPECT_EQ(source->End(), 3200);
  std::vector<float> first = ReadAll(*source, 3200, 1000);
  EXPECT_EQ(source->Position(), 3200);

  // 3100 samples make 9 more blocks (2880) and leave 220 waiting; 19 × 320 = 6080.
  sink->Write(samples.data() + 3200, 3200 - 100);  // 9 more whole blocks; 220 samples wait
  EXPECT_EQ(source->End(), 6080);
  // Release pads the last 220 samples into a 20th block, so End becomes 6400.
  sink.Release();  // finishes: the padded block and the stated size
  EXPECT_EQ(source->End(), 6400);
  std::vector<float> rest = ReadAll(*source, 3200, 1000);
  first.insert(first.end(), rest.begin(), rest.end());

  LSoundSourceRef whole = OpenWavSource(path);
  EXPECT_EQ(whole->End(), 6400);
  // Reading across the growth must match one read of the finished file.
  EXPECT_EQ(first, ReadAll(*whole, 6400, 6400));
}

TEST(GsmWavFile, UnusableRecordsAndTargets) {
  test::TempDir dir;
  // A missing folder and a rate of zero must each give a failed sink.
  EXPECT_TRUE(CreateGsmWavWriter(dir.File("no/such/folder/x.wav"), 8000)->Failed());
  EXPECT_TRUE(CreateGsmWavWriter(dir.File("zero.wav"), 0)->Failed());

  LWavLayout layout;
  layout.format = GsmWavFormat(8000);
  // One 65-byte block starting at byte 0 of the source.
  layout.dataOffset = 0;
  layout.dataSize = 65;
  auto bytes = [] { return std::make_unique<LMemoryByteSource>(std::vector<uint8_t>(65)); };
  EXPECT_EQ(OpenGsmWavSource(bytes(), layout)->Flags(), kSourceOk);
  LWavLayout stereo = layout;
  stereo.format.channels = 2;
  EXPECT_EQ(OpenGsmWavSource(bytes(), stereo)->Flags(), kSourceUnsupported);
  LWavLayout align = layout;
  // A 33-byte block align does not match the 65-byte tag-49 block.
  align.format.blockAlign = 33;
  EXPECT_EQ(OpenGsmWavSource(bytes(), align)->Flags(), kSourceUnsupported);
  LWavLayout perBlock = layout;
  // The two extra bytes give 160 samples per block, little-endian, not 320.
  perBlock.format.extra[0] = 160;
  perBlock.format.extra[1] = 0;
  EXPECT_EQ(OpenGsmWavSource(bytes(), perBlock)->Flags(), kSourceUnsupported);
  EXPECT_EQ(OpenGsmWavSource(nullptr, layout)->Flags(), kSourceCannotOpen);
}

TEST(GsmWav, BlockPathsAllocateNothing) {
  std::vector<uint8_t> file;
  // The sink, input and written file are made before counting starts, so their allocations are not
  // counted.
  LGsmWavSink sink(8000, std::make_unique<test::MemoryWavOutput>(file, 8000));
  const std::vector<float> samples = test::SpeechLike(2000, 10);
  const std::vector<uint8_t> written = WriteWav(samples, 2000);
  LGsmWavSource source = OpenWav(written);
  std::vector<float> out(2000);
  test::ScopedAllocationCounter counter;
  // Each pass writes 1333 samples across block boundaries; the reads total 3885 samples, past the
  // 2240-sample end (7 blocks), so the silence path is counted too.
  for (int i = 0; i < 5; ++i) {
    sink.Write(samples.data(), 1000);
    sink.Write(samples.data(), 333);
    source.Read(out.data(), 777);
  }
  source.Seek(500);
  source.Read(out.data(), 100);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
}  // namespace aurivo
