// The MP3 file layer: sample-accurate seeking, tags around the audio, frame
// search limits, Xing/LAME header handling, truncated streams and the
// allocation-free read path.
#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <random>

#include "codecs/ByteSource.h"
#include "codecs/Mp3Source.h"
#include "Mp3TestSupport.h"
#include "support/AllocationCounter.h"

namespace aurivo {
namespace {

using test::Signal;

std::unique_ptr<LMp3Source> Open(const std::vector<uint8_t>& bytes) {
  return std::make_unique<LMp3Source>(std::make_unique<LMemoryByteSource>(bytes));
}

std::vector<float> ReadFrames(LMp3Source& source, int64_t frames) {
  std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(source.Channels()));
  source.Read(out.data(), static_cast<int32_t>(frames));
  return out;
}

class Mp3SourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is needed";
  }
  std::vector<uint8_t> Encode(Signal signal, int rate, int channels, const std::string& options, double seconds = 3.0) {
    return test::LameEncode(dir_, test::MakePcm(signal, rate, channels, seconds, 5), options);
  }
  test::TempDir dir_;
};

struct SeekCase {
  const char* name;
  int rate;
  int channels;
  const char* options;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class Mp3Seek : public Mp3SourceTest, public ::testing::WithParamInterface<SeekCase> {};

// Seeking to any sample and reading gives exactly what reading from the
// start up to there gives: 23 warm-up frames refill the bit reservoir, the
// IMDCT overlap and the synthesis history.
TEST_P(Mp3Seek, RandomSeeksMatchStraightDecode) {
  const SeekCase& c = GetParam();
  const std::vector<uint8_t> mp3 = Encode(Signal::Clicks, c.rate, c.channels, c.options, 4.0);
  ASSERT_FALSE(mp3.empty());
  auto straight = Open(mp3);
  ASSERT_TRUE(straight->Usable());
  const int64_t length = straight->Length();
  const std::vector<float> whole = ReadFrames(*straight, length);
  const size_t channels = static_cast<size_t>(straight->Channels());

  auto source = Open(mp3);
  std::mt19937 random(1234);
  std::vector<int64_t> targets = {0, 1, 575, 576, 1152, length - 1, length / 2};
  for (int i = 0; i < 25; ++i) targets.push_back(std::uniform_int_distribution<int64_t>(0, length - 1)(random));
  for (int64_t target : targets) {
    source->Seek(target);
    EXPECT_EQ(source->Position(), target);
    const int64_t frames = 2500;
    const std::vector<float> got = ReadFrames(*source, frames);
    for (int64_t i = 0; i < frames; ++i) {
      for (size_t ch = 0; ch < channels; ++ch) {
        const float expected = target + i < length ? whole[static_cast<size_t>(target + i) * channels + ch] : 0.0f;
        ASSERT_EQ(got[static_cast<size_t>(i) * channels + ch], expected) << "seek to " << target << ", frame " << i;
      }
    }
  }
}

const SeekCase kSeekCases[] = {
    {"cbr_joint", 44100, 2, "-b 128"},
    {"cbr_no_tag", 44100, 2, "-b 128 -t"},
    {"vbr", 44100, 2, "-V 3"},
    {"mpeg2_mono", 22050, 1, "-b 48"},
    {"mpeg25_vbr", 11025, 2, "-V 6"},
};
INSTANTIATE_TEST_SUITE_P(Streams, Mp3Seek, ::testing::ValuesIn(kSeekCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

std::vector<uint8_t> Id3v2(size_t bodyBytes) {
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>((bodyBytes >> shift) & 0x7F));
  tag.resize(tag.size() + bodyBytes, 0x20);
  return tag;
}

TEST_F(Mp3SourceTest, TwoId3v2TagsAndAnId3v1TagAreSkipped) {
  const std::vector<uint8_t> plain = Encode(Signal::Tones, 44100, 2, "-b 128");
  std::vector<uint8_t> tagged = Id3v2(300);
  const std::vector<uint8_t> second = Id3v2(1000);
  tagged.insert(tagged.end(), second.begin(), second.end());
  const uint64_t audioAt = tagged.size();
  tagged.insert(tagged.end(), plain.begin(), plain.end());
  std::vector<uint8_t> v1(128, 'x');
  std::memcpy(v1.data(), "TAG", 3);
  tagged.insert(tagged.end(), v1.begin(), v1.end());

  auto a = Open(plain);
  auto b = Open(tagged);
  ASSERT_TRUE(b->Usable());
  EXPECT_EQ(b->AudioEnd(), tagged.size() - 128);
  EXPECT_EQ(b->AudioStart(), audioAt + (a->AudioStart()));
  EXPECT_EQ(b->Length(), a->Length());
  EXPECT_EQ(ReadFrames(*b, b->Length()), ReadFrames(*a, a->Length()));
}

TEST_F(Mp3SourceTest, StartsAtTheHandedOverPosition) {
  const std::vector<uint8_t> plain = Encode(Signal::Noise, 44100, 2, "-b 96");
  std::vector<uint8_t> wrapped(44, 0xFF);  // stands for the WAV header before the data chunk
  wrapped.insert(wrapped.end(), plain.begin(), plain.end());
  auto bytes = std::make_unique<LMemoryByteSource>(wrapped);
  ASSERT_TRUE(bytes->Seek(44));
  LMp3Source handed(std::move(bytes));
  auto direct = Open(plain);
  ASSERT_TRUE(handed.Usable());
  EXPECT_EQ(handed.Length(), direct->Length());
  EXPECT_EQ(ReadFrames(handed, 5000), ReadFrames(*direct, 5000));
}

TEST_F(Mp3SourceTest, FrameSearchGivesUpAfterTwentyJunkBytes) {
  const std::vector<uint8_t> plain = Encode(Signal::Tones, 44100, 2, "-b 128 -t");
  for (const size_t junk : {size_t{20}, size_t{21}}) {
    std::vector<uint8_t> bytes(junk, 0x5A);
    bytes.insert(bytes.end(), plain.begin(), plain.end());
    LSoundSourceRef ref = OpenMp3Source(std::make_unique<LMemoryByteSource>(bytes));
    if (junk == 20) {
      EXPECT_EQ(ref->Flags(), kSourceOk);
      EXPECT_EQ(ref->SampleRate(), 44100);
    } else {
      EXPECT_EQ(ref->Flags(), kSourceInvalid);
    }
  }
}

// A stream needs one whole frame of audio: a header alone, or an info frame
// with nothing after it, is not an MP3 stream (it would read as empty).
TEST_F(Mp3SourceTest, AStreamWithoutAWholeFrameOfAudioIsNotRecognised) {
  const std::vector<uint8_t> tagged = Encode(Signal::Tones, 44100, 2, "-b 128", 0.5);
  const std::vector<uint8_t> plain = Encode(Signal::Tones, 44100, 2, "-b 128 -t", 0.5);
  LMp3FrameHeader h;
  ASSERT_TRUE(ParseMp3Header(plain.data(), &h));
  const size_t frame = static_cast<size_t>(h.FrameBytes());  // the info frame has the same size
  struct Row {
    const char* name;
    const std::vector<uint8_t>& stream;
    size_t bytes;
    uint8_t flags;
  };
  const Row rows[] = {
      {"a lone header", plain, 4, kSourceInvalid},
      {"the first frame cut short", plain, frame - 1, kSourceInvalid},
      {"one whole frame", plain, frame, kSourceOk},
      {"an info frame alone", tagged, frame, kSourceInvalid},
      {"an info frame and a header", tagged, frame + 4, kSourceInvalid},
      {"an info frame and one whole frame", tagged, 2 * frame + 1, kSourceOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes(row.stream.begin(), row.stream.begin() + static_cast<std::ptrdiff_t>(row.bytes));
    EXPECT_EQ(OpenMp3Source(std::make_unique<LMemoryByteSource>(bytes))->Flags(), row.flags);
  }
}

TEST_F(Mp3SourceTest, UnopenableAndUnrecognisedInputs) {
  EXPECT_EQ(OpenMp3Source(nullptr)->Flags(), kSourceCannotOpen);
  EXPECT_EQ(OpenMp3Source(std::make_unique<LMemoryByteSource>(std::vector<uint8_t>{}))->Flags(), kSourceInvalid);
  // Layer I/II headers and free-format frames are not Layer III frames.
  const std::vector<uint8_t> layer2 = {0xFF, 0xFD, 0x90, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(OpenMp3Source(std::make_unique<LMemoryByteSource>(layer2))->Flags(), kSourceInvalid);
}

TEST_F(Mp3SourceTest, LameTagFieldsAndGaplessLength) {
  const test::Pcm pcm = test::MakePcm(Signal::Tones, 44100, 2, 2.0, 3);
  const std::vector<uint8_t> mp3 = test::LameEncode(dir_, pcm, "-V 2");
  auto source = Open(mp3);
  ASSERT_TRUE(source->Usable());
  EXPECT_TRUE(source->Vbr());
  EXPECT_TRUE(source->FrameCountFromHeader());
  EXPECT_EQ(source->Encoding().encoder.substr(0, 4), "LAME");
  EXPECT_EQ(source->Encoding().vbrQuality, 2);
  EXPECT_EQ(source->EncoderDelay(), 576);
  EXPECT_EQ(source->Length(), source->FrameCount() * 1152 - source->EncoderDelay() - source->EncoderPadding());
  EXPECT_EQ(source->Length(), static_cast<int64_t>(pcm.Frames()));
  EXPECT_EQ(source->Position(), 0);
  // Without trimming the delay and padding come back.
  source->SetGapless(false);
  EXPECT_EQ(source->Length(), source->FrameCount() * 1152);
}

TEST_F(Mp3SourceTest, ConstantBitRateWithAlternatingPaddingHasFractionalFrames) {
  const std::vector<uint8_t> mp3 = Encode(Signal::Tones, 44100, 2, "-b 128");
  auto source = Open(mp3);
  ASSERT_TRUE(source->Usable());
  EXPECT_FALSE(source->Vbr());
  EXPECT_NEAR(source->AverageFrameBytes(), 144.0 * 128000 / 44100, 1e-9);
  const double quotient = static_cast<double>(source->AudioEnd() - source->AudioStart()) / source->AverageFrameBytes();
  EXPECT_EQ(source->FrameCount(), static_cast<int64_t>(std::floor(quotient + 0.5)));
  EXPECT_EQ(source->BitrateKbps(), 128);
}

// A VBR stream without a header count starts from an estimate and refines it
// while decoding, ending at the exact frame count.
TEST_F(Mp3SourceTest, VbrWithoutHeaderRefinesItsLengthWhileReading) {
  if (!test::HaveProgram("mpg123")) GTEST_SKIP() << "mpg123 is needed";
  const std::vector<uint8_t> mp3 = Encode(Signal::Clicks, 44100, 2, "-V 4 -t", 5.0);
  int channels = 0;
  const size_t frames = test::DecodeAllFrames(mp3, &channels).size() / 2 / 1152;
  auto source = Open(mp3);
  ASSERT_TRUE(source->Usable());
  EXPECT_TRUE(source->Vbr());
  EXPECT_FALSE(source->FrameCountFromHeader());
  EXPECT_NEAR(static_cast<double>(source->FrameCount()), static_cast<double>(frames), frames * 0.25);
  std::vector<float> all, block(2 * 1000);
  while (source->Position() < source->Length()) {
    source->Read(block.data(), 1000);
    all.insert(all.end(), block.begin(), block.end());
  }
  EXPECT_EQ(source->FrameCount(), static_cast<int64_t>(frames));
  EXPECT_EQ(source->Length(), static_cast<int64_t>(frames) * 1152);
  const std::vector<float> reference = test::Mpg123Decode(dir_, mp3, false);
  const test::Difference d = test::Compare(reference, all, static_cast<size_t>(kMp3DecoderDelay) * 2);
  EXPECT_GT(d.compared, reference.size() * 9 / 10);
  EXPECT_LT(d.rms, test::kFullAccuracyRms);
  EXPECT_LE(d.max, test::kFullAccuracyMax);
}

TEST_F(Mp3SourceTest, ImplausibleXingCountIsIgnored) {
  std::vector<uint8_t> mp3 = Encode(Signal::Noise, 44100, 2, "-V 4");
  auto honest = Open(mp3);
  ASSERT_TRUE(honest->FrameCountFromHeader());
  const int64_t frames = honest->FrameCount();
  const size_t xing = static_cast<size_t>(4 + 32);
  ASSERT_EQ(std::memcmp(&mp3[xing], "Xing", 4), 0);
  // A count 40 times too small implies far more than 360 kbit/s.
  const uint32_t bogus = static_cast<uint32_t>(frames / 40);
  for (int i = 0; i < 4; ++i) mp3[xing + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(bogus >> (24 - 8 * i));
  auto source = Open(mp3);
  ASSERT_TRUE(source->Usable());
  EXPECT_FALSE(source->FrameCountFromHeader());
  EXPECT_TRUE(source->Vbr());
  EXPECT_NEAR(static_cast<double>(source->FrameCount()), static_cast<double>(frames), frames * 0.25);
}

// A VBRI header (in the first frame, 32 bytes after the header) gives the
// frame count; one claiming far more frames than the bytes can hold is not
// believed, and its frame is still not audio.
TEST_F(Mp3SourceTest, VbriFrameCount) {
  const std::vector<uint8_t> plain = Encode(Signal::Tones, 44100, 2, "-b 128 -t");
  auto reference = Open(plain);
  const int64_t frames = reference->FrameCount();
  for (const uint32_t count : {static_cast<uint32_t>(frames - 1), 0x7FFFFFFFu}) {
    std::vector<uint8_t> mp3 = plain;
    std::fill(mp3.begin() + 4, mp3.begin() + 36, 0);
    const uint8_t vbri[18] = {'V', 'B', 'R', 'I', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                              static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                              static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    std::copy(std::begin(vbri), std::end(vbri), mp3.begin() + 36);
    auto source = Open(mp3);
    ASSERT_TRUE(source->Usable());
    EXPECT_GT(source->AudioStart(), 0u);  // the VBRI frame is skipped
    if (count == 0x7FFFFFFFu) {
      EXPECT_FALSE(source->FrameCountFromHeader());
      EXPECT_NEAR(static_cast<double>(source->FrameCount()), static_cast<double>(frames - 1), 1.0);
    } else {
      EXPECT_TRUE(source->FrameCountFromHeader());
      EXPECT_EQ(source->FrameCount(), frames - 1);
    }
  }
}

TEST_F(Mp3SourceTest, TruncatedStreamEndsInSilenceAndShrinks) {
  const std::vector<uint8_t> full = Encode(Signal::Clicks, 44100, 2, "-V 2");
  auto reference = Open(full);
  const int64_t fullLength = reference->Length();
  const std::vector<float> whole = ReadFrames(*reference, fullLength);
  std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() * 6 / 10 + 77));
  auto source = Open(cut);
  ASSERT_TRUE(source->Usable());
  EXPECT_EQ(source->Length(), fullLength);  // the header still claims the full count
  const std::vector<float> got = ReadFrames(*source, fullLength);
  const int64_t shrunk = source->Length();
  EXPECT_LT(shrunk, fullLength * 7 / 10);
  EXPECT_GT(shrunk, fullLength * 5 / 10);
  // Up to the last complete frames the audio is intact (the final frame may
  // miss main data that lived in the lost part), then silence.
  const size_t intact = static_cast<size_t>(shrunk - 2304) * 2;
  for (size_t i = 0; i < intact; ++i) ASSERT_EQ(got[i], whole[i]) << i;
  for (size_t i = static_cast<size_t>(shrunk) * 2; i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f) << i;
}

TEST_F(Mp3SourceTest, ReadingPastTheEndGivesZerosAndKeepsTheLength) {
  const std::vector<uint8_t> mp3 = Encode(Signal::Noise, 22050, 1, "-b 64", 1.0);
  auto source = Open(mp3);
  const int64_t length = source->Length();
  source->Seek(length - 10);
  const std::vector<float> tail = ReadFrames(*source, 500);
  for (size_t i = 10; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0.0f);
  EXPECT_EQ(source->Length(), length);
  EXPECT_EQ(source->Position(), length);
  EXPECT_EQ(source->End(), length);
}

// Offsets of the frames of a clean stream, walked header to header.
std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& mp3) {
  std::vector<size_t> offsets;
  LMp3FrameHeader h;
  for (size_t at = 0; at + 4 <= mp3.size() && ParseMp3Header(&mp3[at], &h); at += static_cast<size_t>(h.FrameBytes()))
    offsets.push_back(at);
  return offsets;
}

struct Damage {
  int frame;      // audio frame (the info frame not counted)
  int offset;     // byte within it: 0-3 header, then side information and main data
  int bytes = 1;  // bytes inverted from there
};

struct DamageCase {
  const char* name;
  const char* options;
  std::vector<Damage> damage;
  bool counted;  // the damage is seen (a header or a stretch), so it is counted
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class Mp3Damage : public Mp3SourceTest, public ::testing::WithParamInterface<DamageCase> {};

// Damaged bytes cost the frames they hit, not the rest of the stream: the
// decoder finds the stream again after them, reads the lost frames as
// silence so everything after keeps its time, and counts them. Elsewhere
// the audio is what the clean stream gives.
TEST_P(Mp3Damage, StreamResumesAfterDamagedFramesInItsPlace) {
  const DamageCase& c = GetParam();
  const std::vector<uint8_t> clean = Encode(Signal::Tones, 44100, 2, c.options, 10.0);
  ASSERT_FALSE(clean.empty());
  const std::vector<size_t> frames = FrameOffsets(clean);
  ASSERT_GT(frames.size(), 300u);
  std::vector<uint8_t> damaged = clean;
  for (const Damage& d : c.damage)
    for (int i = 0; i < d.bytes; ++i)
      damaged[frames[static_cast<size_t>(d.frame) + 1] + static_cast<size_t>(d.offset + i)] ^= 0xFF;

  auto reference = Open(clean);
  auto source = Open(damaged);
  ASSERT_TRUE(source->Usable());
  const int64_t length = reference->Length();
  EXPECT_NEAR(static_cast<double>(source->Length()), static_cast<double>(length), 2 * 1152);
  EXPECT_EQ(source->Vbr(), reference->Vbr());  // one odd header among the first frames does not make it VBR
  const std::vector<float> expected = ReadFrames(*reference, length);
  std::vector<float> got(expected.size());
  {
    test::ScopedAllocationCounter counter;
    for (int64_t done = 0; done < length; done += 4096)
      source->Read(got.data() + done * 2, static_cast<int32_t>(std::min<int64_t>(4096, length - done)));
    EXPECT_EQ(counter.Count(), 0u);
  }
  EXPECT_NEAR(static_cast<double>(source->Length()), static_cast<double>(length), 2 * 1152);
  if (c.counted) {
    EXPECT_GE(source->DamagedFrames(), static_cast<int64_t>(c.damage.size()));
  }
  EXPECT_LE(source->DamagedFrames(), 12);

  // Damage to frames k..l shows from frame k-1 of the output (the decoder and
  // encoder delays shift frames by about one) up to frame l+5: frames whose
  // main data reaches back into a lost one are silent (511 bytes of
  // reservoir span up to three small frames), and the filter bank settles
  // within a frame after that. Everywhere else: the clean decode, to float
  // rounding.
  const int delay = kMp3DecoderDelay + reference->EncoderDelay();
  std::vector<bool> spoilt(static_cast<size_t>(length), false);
  for (const Damage& d : c.damage) {
    const size_t lastByte = frames[static_cast<size_t>(d.frame) + 1] + static_cast<size_t>(d.offset + d.bytes - 1);
    const int64_t last = std::upper_bound(frames.begin(), frames.end(), lastByte) - frames.begin() - 2;
    const int64_t begin = std::max<int64_t>(0, int64_t{d.frame - 1} * 1152 - delay);
    const int64_t end = std::min<int64_t>(length, (last + 6) * 1152 - delay);
    for (int64_t i = begin; i < end; ++i) spoilt[static_cast<size_t>(i)] = true;
  }
  int64_t compared = 0;
  for (int64_t i = 0; i < length; ++i) {
    if (spoilt[static_cast<size_t>(i)]) continue;
    ++compared;
    for (size_t ch = 0; ch < 2; ++ch)
      ASSERT_NEAR(got[static_cast<size_t>(i) * 2 + ch], expected[static_cast<size_t>(i) * 2 + ch], 1e-6)
          << "frame " << i << " (mp3 frame " << (i + delay) / 1152 << ")";
  }
  EXPECT_GT(compared, length * 8 / 10);

  // Seeking across the damage lands where reading straight through has it.
  std::mt19937 random(99);
  for (int i = 0; i < 12; ++i) {
    const int64_t target = std::uniform_int_distribution<int64_t>(0, length - 3000)(random);
    source->Seek(target);
    const std::vector<float> part = ReadFrames(*source, 3000);
    for (size_t k = 0; k < part.size(); ++k)
      ASSERT_EQ(part[k], got[static_cast<size_t>(target) * 2 + k]) << "seek to " << target << ", sample " << k;
  }
}

// Frame 14 is about 0.37 s in. Header bytes: 0 and 1 carry the sync, 2 the
// bit rate (the frame length), 3 the channel mode. The side information
// starts at byte 4.
const DamageCase kDamageCases[] = {
    {"sync_byte_early", "-b 128", {{14, 0}}, true},
    {"second_sync_byte", "-b 128", {{100, 1}}, true},
    {"bit_rate_byte", "-b 128", {{200, 2}}, true},
    {"bit_rate_byte_early", "-b 128", {{3, 2}}, true},
    {"channel_mode_byte", "-b 128", {{150, 3}}, false},  // another valid mode: decoded, wrongly
    {"side_information", "-b 128", {{60, 9}}, false},
    {"main_data", "-b 128", {{80, 200}}, false},
    {"a_stretch_of_three_frames", "-b 128", {{120, 100, 1200}}, true},
    {"several_places_at_once", "-b 128", {{14, 0}, {90, 2}, {160, 30}, {250, 0}, {330, 1}}, false},
    {"vbr_sync_byte", "-V 2", {{14, 0}}, true},
    {"vbr_several_places", "-V 2", {{30, 0}, {120, 2}, {200, 40, 600}}, true},
};
INSTANTIATE_TEST_SUITE_P(Flips, Mp3Damage, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(Mp3SourceTest, ReadingAllocatesNothing) {
  const std::vector<uint8_t> mp3 = Encode(Signal::Clicks, 44100, 2, "-b 160", 4.0);
  auto source = Open(mp3);
  std::vector<float> block(4096 * 2);
  source->Read(block.data(), 4096);
  {
    test::ScopedAllocationCounter counter;
    for (int i = 0; i < 30; ++i) source->Read(block.data(), 4096);
    source->Seek(77777);
    source->Read(block.data(), 4096);
    EXPECT_EQ(counter.Count(), 0u);
  }
}

}  // namespace
}  // namespace aurivo
