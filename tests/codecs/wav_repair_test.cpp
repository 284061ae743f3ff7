// Repairing WAV recordings cut short by a crash. The crashed files are the
// real writers' own: each fixture is a copy of the file taken while its
// writer is still open (what a killed program leaves), and the writer's
// finished file is the reference for the audio.
#include "codecs/WavRepair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codecs/AcmStreams.h"
#include "codecs/WavBytes.h"
#include "codecs/WavCodecCatalog.h"
#include "codecs/WavTypes.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::Bytes;

int CodecOf(const LAcmCodecList& list, uint32_t tag) {
  for (size_t n = 0; n < list.entries.size(); ++n)
    if (list.entries[n].formatTag == tag) return kWavCodecFirstAcm + static_cast<int>(n);
  return -1;
}

LWaveFormat CodecFormat(uint32_t tag, int formatIndex) {
  const LAcmCodecList list = LWavCodecCatalog::BuildCodecList();
  LWaveFormat format;
  EXPECT_TRUE(LWavCodecCatalog::MakeFormat(list, CodecOf(list, tag), formatIndex, &format)) << tag;
  return format;
}

struct FormatRow {
  const char* name;
  LWaveFormat format;
  uint32_t framesPerBlock;
};

std::vector<FormatRow> Formats() {
  // Codec format indexes count mono then stereo per rate: 0 is 8000 Hz mono,
  // 1 is 8000 Hz stereo.
  return {
      {"pcm 8-bit mono", LWaveFormat::Pcm(8000, 1, 8), 1},
      {"pcm 16-bit stereo", LWaveFormat::Pcm(44100, 2, 16), 1},
      {"pcm 24-bit stereo", LWaveFormat::Pcm(48000, 2, 24), 1},
      {"pcm 32-bit mono", LWaveFormat::Pcm(22050, 1, 32), 1},
      {"float stereo", LWaveFormat::Float(44100, 2), 1},
      {"a-law mono", CodecFormat(kWaveFormatAlaw, 0), 1},
      {"mu-law stereo", CodecFormat(kWaveFormatMulaw, 1), 1},
      {"ima adpcm mono", CodecFormat(kWaveFormatImaAdpcm, 0), 505},
      {"ima adpcm stereo", CodecFormat(kWaveFormatImaAdpcm, 1), 505},
      {"ms adpcm mono", CodecFormat(kWaveFormatAdpcm, 0), 500},
      {"gsm 06.10", LWavCodecCatalog::GsmFormat(0), 320},
  };
}

std::vector<float> Noise(size_t samples, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  std::vector<float> out(samples);
  for (float& s : out) s = value(random);
  return out;
}

// Writes `frames` frames through the real writer; `crashed` gets the file
// as it stood before the writer finished, `finished` the file after.
void Record(const LWaveFormat& format, int32_t frames, const std::string& finished, const std::string& crashed) {
  LSoundSinkRef sink = CreateWavWriter(finished, format);
  ASSERT_FALSE(sink->Failed());
  const std::vector<float> audio = Noise(static_cast<size_t>(frames) * format.channels, 7);
  for (int32_t at = 0; at < frames; at += 4096) {
    const int32_t n = std::min(4096, frames - at);
    sink->Write(audio.data() + static_cast<size_t>(at) * format.channels, n);
  }
  std::filesystem::copy_file(finished, crashed, std::filesystem::copy_options::overwrite_existing);
  sink.Release();
}

// The offset of the data chunk's size field and of its first byte.
void FindData(const Bytes& file, size_t* sizeField, size_t* start) {
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = test::Get32(file, at + 4);
    if (test::Get32(file, at) == wav::kDataId) {
      *sizeField = at + 4;
      *start = at + 8;
      return;
    }
    at += 8 + size + (size & 1u);
  }
  *sizeField = *start = 0;
}

std::vector<float> Decode(const std::string& path, int64_t* frames) {
  LSoundSourceRef source = OpenWavSource(path);
  EXPECT_TRUE(source->Usable()) << path;
  *frames = source->End();
  std::vector<float> out(static_cast<size_t>(std::max<int64_t>(*frames, 0)) * source->Channels());
  if (!out.empty()) source->Read(out.data(), static_cast<int32_t>(*frames));
  return out;
}

// What sox (another program) takes for the length, in frames; -1 without sox.
int64_t SoxFrames(const std::string& path) {
  if (!test::HaveProgram("soxi")) return -1;
  std::string out;
  if (test::RunCommand("soxi -s '" + path + "' 2>/dev/null", &out) != 0) return -2;
  return std::stoll(out);
}

enum class Tail { kNone, kPartialBlock, kJunk };

TEST(WavRepair, CrashedRecordingsGetTheSizesOfTheirWholeBlocks) {
  test::TempDir dir;
  for (const FormatRow& row : Formats()) {
    const uint32_t align = row.format.blockAlign;
    for (const Tail tail : {Tail::kNone, Tail::kPartialBlock, Tail::kJunk}) {
      if (tail != Tail::kNone && align < 2) continue;  // a block of one byte has no part
      SCOPED_TRACE(std::string(row.name) + (tail == Tail::kNone ? "" : tail == Tail::kJunk ? ", junk" : ", partial"));
      const std::string finished = dir.File("finished.wav");
      const std::string crashed = dir.File("crashed.wav");
      // Past the codec writers' 8192-frame buffer, and not a whole number
      // of blocks.
      const int32_t frames = static_cast<int32_t>(3 * kAcmBufferFrames + row.framesPerBlock * 7 + row.framesPerBlock / 2 + 3);
      Record(row.format, frames, finished, crashed);
      Bytes before = test::ReadFileBytes(crashed);
      const Bytes reference = test::ReadFileBytes(finished);
      size_t sizeField = 0, start = 0;
      FindData(before, &sizeField, &start);
      ASSERT_NE(start, 0u);
      ASSERT_GE(test::Get32(before, sizeField), wav::kOpenEndedDataSize) << "not a crashed file";
      const size_t whole = (before.size() - start) / align * align;
      ASSERT_EQ(before.size() - start, whole) << "the writers write whole blocks";
      ASSERT_GT(whole, 0u);
      if (tail == Tail::kPartialBlock) {
        // The beginning of the next block, as a write cut short leaves it:
        // the finished file's next bytes where it has them (the codec
        // writers' last block), else the start of a further frame.
        const size_t take = align - 1;
        for (size_t i = 0; i < take; ++i) {
          const size_t at = before.size();
          before.push_back(at < reference.size() ? reference[at] : static_cast<uint8_t>(i * 37));
        }
      } else if (tail == Tail::kJunk) {
        const size_t take = std::min<size_t>(align - 1, 9);
        for (size_t i = 0; i < take; ++i) before.push_back(static_cast<uint8_t>(0xA5 ^ i));
      }
      ASSERT_TRUE(test::WriteFileBytes(crashed, before));
      const int64_t soxBefore = SoxFrames(crashed);

      ASSERT_EQ(RepairOpenEndedWav(crashed), LWavRepairResult::kRepaired);
      const Bytes after = test::ReadFileBytes(crashed);
      // Ends as a finished file: the whole blocks, then a pad byte when odd.
      ASSERT_EQ(after.size(), start + whole + (whole & 1));
      if (whole & 1) EXPECT_EQ(after.back(), 0);
      EXPECT_EQ(test::Get32(after, sizeField), whole);
      EXPECT_EQ(test::Get32(after, 4), whole + start - 8);
      // Up to the end of the whole blocks nothing but the two sizes changed.
      Bytes masked(after.begin(), after.begin() + static_cast<long>(start + whole));
      for (size_t at : {size_t{4}, sizeField}) std::copy(before.begin() + static_cast<long>(at),
                                                          before.begin() + static_cast<long>(at + 4),
                                                          masked.begin() + static_cast<long>(at));
      EXPECT_TRUE(std::equal(masked.begin(), masked.end(), before.begin()));

      // Our reader and sox agree on the length: the whole blocks.
      const int64_t expectedFrames = static_cast<int64_t>(whole / align * row.framesPerBlock);
      int64_t repairedFrames = 0, referenceFrames = 0;
      const std::vector<float> repaired = Decode(crashed, &repairedFrames);
      const std::vector<float> full = Decode(finished, &referenceFrames);
      EXPECT_EQ(repairedFrames, expectedFrames);
      ASSERT_LE(repaired.size(), full.size());
      EXPECT_TRUE(std::equal(repaired.begin(), repaired.end(), full.begin())) << "the audio is the recording's";
      const int64_t soxAfter = SoxFrames(crashed);
      if (soxAfter != -1) {
        EXPECT_EQ(soxAfter, expectedFrames);
        EXPECT_GT(soxBefore, expectedFrames * 100) << "sox took the crashed header at its word";
      }
    }
  }
}

// Codec files from other writers may carry a fact chunk with the length in
// frames: it gets the frames of the whole blocks.
TEST(WavRepair, FactChunkGetsTheFramesOfTheWholeBlocks) {
  test::TempDir dir;
  for (const FormatRow& row : Formats()) {
    if (row.format.formatTag == kWaveFormatPcm || row.format.formatTag == kWaveFormatFloat) continue;
    SCOPED_TRACE(row.name);
    const std::string finished = dir.File("finished.wav");
    const std::string crashed = dir.File("crashed.wav");
    Record(row.format, static_cast<int32_t>(2 * kAcmBufferFrames + row.framesPerBlock * 5 + 7), finished, crashed);
    const Bytes plain = test::ReadFileBytes(crashed);
    size_t sizeField = 0, start = 0;
    FindData(plain, &sizeField, &start);
    ASSERT_NE(start, 0u);
    const size_t dataChunk = start - 8;
    // fmt, then "fact" stating 0 frames (as a writer opening a file does), then data.
    Bytes withFact(plain.begin(), plain.begin() + static_cast<long>(dataChunk));
    const Bytes fact = test::Chunk("fact", Bytes(4, 0));
    withFact.insert(withFact.end(), fact.begin(), fact.end());
    withFact.insert(withFact.end(), plain.begin() + static_cast<long>(dataChunk), plain.end());
    withFact.push_back(0x11);  // part of a block
    ASSERT_TRUE(test::WriteFileBytes(crashed, withFact));

    ASSERT_EQ(RepairOpenEndedWav(crashed), LWavRepairResult::kRepaired);
    const Bytes after = test::ReadFileBytes(crashed);
    const size_t onDisk = withFact.size() - fact.size() - start;
    const size_t whole = onDisk / row.format.blockAlign * row.format.blockAlign;
    ASSERT_GT(whole, 0u);
    EXPECT_EQ(test::Get32(after, dataChunk + 8), whole / row.format.blockAlign * row.framesPerBlock);
    EXPECT_EQ(test::Get32(after, sizeField + fact.size()), whole);
    EXPECT_EQ(test::Get32(after, 4), whole + start + fact.size() - 8);
    EXPECT_EQ(after.size(), start + fact.size() + whole + (whole & 1));
  }
}

TEST(WavRepair, OtherFilesAreLeftByteForByte) {
  test::TempDir dir;
  const std::string finished = dir.File("finished.wav");
  Record(LWaveFormat::Pcm(44100, 2, 16), 5000, finished, dir.File("unused.wav"));
  const Bytes pcm = test::FmtBody(1, 1, 8000, 16);
  const Bytes openData = test::Concat({test::Bytes{'d', 'a', 't', 'a', 0xD9, 0xFF, 0xFF, 0xFF}, Bytes(100, 1)});
  Bytes noFormat = test::Riff({});
  noFormat.insert(noFormat.end(), openData.begin(), openData.end());
  Bytes zeroAlign = test::Riff({test::Chunk("fmt ", test::FmtBody(1, 1, 8000, 0))});
  zeroAlign.insert(zeroAlign.end(), openData.begin(), openData.end());
  struct Row {
    const char* name;
    Bytes bytes;
    LWavRepairResult expected;
  };
  const Row rows[] = {
      {"a finished recording", test::ReadFileBytes(finished), LWavRepairResult::kComplete},
      {"empty", {}, LWavRepairResult::kNotWav},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'x', 'y'}, LWavRepairResult::kNotWav},
      {"another RIFF form", test::Concat({Bytes{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'A', 'V', 'I', ' '},
                                          test::Chunk("fmt ", pcm), openData}),
       LWavRepairResult::kNotWav},
      {"data without fmt", noFormat, LWavRepairResult::kNotWav},
      {"a block size of 0", zeroAlign, LWavRepairResult::kNotWav},
      {"a fmt chunk too short", test::Concat({test::Riff({test::Chunk("fmt ", Bytes(12, 1))}), openData}),
       LWavRepairResult::kNotWav},
      {"a chunk running past the end", test::Riff({test::Chunk("fmt ", pcm), test::Chunk("LIST", Bytes(4), 5000)}),
       LWavRepairResult::kNotWav},
  };
  for (const Row& row : rows) {
    const std::string path = dir.File("file.wav");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(row.bytes.data()), static_cast<std::streamsize>(row.bytes.size()));
    EXPECT_EQ(RepairOpenEndedWav(path), row.expected) << row.name;
    EXPECT_TRUE(test::ReadFileBytes(path) == row.bytes) << row.name;
  }
  EXPECT_EQ(RepairOpenEndedWav(dir.File("missing.wav")), LWavRepairResult::kFailed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.wav")));
}

}  // namespace
}  // namespace aurivo
