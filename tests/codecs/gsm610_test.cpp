// GSM 06.10 codec: arithmetic, bit layouts, bit-exactness of the core
// against libgsm's toast/untoast (fed through the standard's own 13-bit
// stages), our full path against sox and untoast, and the block paths'
// real-time contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codecs/Gsm610.h"
#include "codecs/Gsm610Internal.h"
#include "codecs/gsm_test_support.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::TempDir;

// ---------------------------------------------------------------- arithmetic

TEST(Gsm610Arithmetic, PrimitivesSaturateAndRoundAsTheStandardDefines) {
  using namespace gsm;
  // Each value is computed when the table is built; the loop only compares.
  struct Row {
    const char* what;
    int32_t got;
    int32_t want;
  };
  // Worked values: Mult(16384, 3) is 49152 >> 15 = 1, while MultR adds 16384 first, giving 65536
  // >> 15 = 2, and -49152 + 16384 = -32768 >> 15 = -1. Div(1, 2) is one half in Q15, 16384; Div(7,
  // 7) stops at 32767. Norm(1) = 30 is the left shift that brings the value to bit 30.
  const Row rows[] = {
      {"add saturates up", Add(32000, 1000), 32767},
      {"add saturates down", Add(-32000, -1000), -32768},
      {"sub saturates", Sub(-32768, 1), -32768},
      {"mult -1*-1", Mult(-32768, -32768), 32767},
      {"mult truncates", Mult(16384, 3), 1},
      {"mult_r -1*-1", MultR(-32768, -32768), 32767},
      {"mult_r rounds", MultR(16384, 3), 2},
      {"mult_r rounds negative", MultR(-16384, 3), -1},
      {"abs of minimum", Abs(-32768), 32767},
      {"L_add saturates", LAdd(2147483647, 1), 2147483647},
      {"L_sub saturates", LSub(-2147483647 - 1, 1), -2147483647 - 1},
      {"L_mult doubles", LMult(-3, 5), -30},
      {"norm of 1", Norm(1), 30},
      {"norm of 2^30", Norm(1 << 30), 0},
      {"norm of -1", Norm(-1), 31},
      {"norm of -2^30", Norm(-(1 << 30)), 1},
      {"norm of -2^30-1", Norm(-(1 << 30) - 1), 0},
      {"div half", Div(1, 2), 16384},
      {"div whole", Div(7, 7), 32767},
      {"div zero", Div(0, 9), 0},
      {"negative shift right is left", ShiftRight(1, -3), 8},
      {"shift right floors", ShiftRight(-5, 1), -3},
  };
  // `what` names the failing row.
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
}

// ---------------------------------------------------------------- bit layouts

LGsmFrameParams RandomParams(std::mt19937& random) {
  // Fills every field with random bits masked to its width, so lags outside 40..120 and every
  // pulse value occur.
  LGsmFrameParams p;
  // Each LAR field has its own width from kGsmLarBits.
  for (int i = 0; i < kGsmLarCount; ++i) p.lar[i] = static_cast<int16_t>(random() & ((1u << kGsmLarBits[i]) - 1));
  for (auto& sub : p.sub) {
    sub.lag = static_cast<int16_t>(random() & 127);
    sub.gain = static_cast<int16_t>(random() & 3);
    sub.grid = static_cast<int16_t>(random() & 3);
    sub.blockMax = static_cast<int16_t>(random() & 63);
    for (auto& pulse : sub.pulses) pulse = static_cast<int16_t>(random() & 7);
  }
  return p;
}

// Two hundred random parameter sets through the 33-byte standard frame and the two-frame WAV
// block, both of which must unpack unchanged.
TEST(Gsm610Layout, FramesAndBlocksRoundTrip) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    const LGsmFrameParams a = RandomParams(random);
    const LGsmFrameParams b = RandomParams(random);
    uint8_t frame[kGsmFrameBytes];
    PackGsmFrame(a, frame);
    // The top nibble of the first byte holds the frame signature.
    EXPECT_EQ(frame[0] >> 4, kGsmFrameSignature);
    LGsmFrameParams back;
    // Unpacking returns true when that signature is present.
    EXPECT_TRUE(UnpackGsmFrame(frame, back));
    EXPECT_EQ(back, a);

    uint8_t block[kGsmWavBlockBytes];
    PackGsmWavBlock(a, b, block);
    LGsmFrameParams first;
    LGsmFrameParams second;
    // A block always carries two frames, unpacked in the order packed.
    UnpackGsmWavBlock(block, first, second);
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, b);
  }
}

TEST(Gsm610Layout, BitPositionsArePinned) {
  LGsmFrameParams a;
  LGsmFrameParams b;
  // The WAV block is packed least significant bit first.
  a.lar[0] = 1;                  // first field, lowest bit → bit 0 of the block
  a.sub[3].pulses[12] = 4;       // last field, top bit → bit 259 (byte 32, bit 3)
  b.lar[0] = 1;                  // second frame starts at bit 260: byte 32, bit 4
  b.sub[3].pulses[12] = 4;       // bit 519: byte 64, bit 7
  uint8_t block[kGsmWavBlockBytes];
  PackGsmWavBlock(a, b, block);
  std::vector<uint8_t> expected(kGsmWavBlockBytes, 0);
  expected[0] = 0x01;
  // 0x18 holds bit 3, the last bit of frame a, and bit 4, the first bit of frame b, so the two
  // frames share byte 32.
  expected[32] = 0x18;
  // Bit 519 is the last of 520 bits, which fill the 65 bytes exactly.
  expected[64] = 0x80;
  EXPECT_EQ(std::vector<uint8_t>(block, block + kGsmWavBlockBytes), expected);

  // Standard frame: MSB first after the signature nibble.
  LGsmFrameParams c;
  c.lar[0] = 0x20;             // top bit of LAR1 → bit 3 of byte 0
  c.sub[3].pulses[12] = 1;     // last bit of the frame → bit 0 of byte 32
  uint8_t frame[kGsmFrameBytes];
  PackGsmFrame(c, frame);
  // The signature nibble with LAR1's top bit as 0x08.
  EXPECT_EQ(frame[0], 0xD8);
  // 4 signature bits plus 260 parameter bits fill the 33 bytes, so the last pulse bit is bit 0 of
  // byte 32.
  EXPECT_EQ(frame[32], 0x01);
  for (size_t i = 1; i < 32; ++i) EXPECT_EQ(frame[i], 0) << i;

  // A wrong signature still unpacks.
  frame[0] = 0x08;
  LGsmFrameParams back;
  EXPECT_FALSE(UnpackGsmFrame(frame, back));
  // The fields are unpacked even though the return value reports the bad signature.
  EXPECT_EQ(back.lar[0], 0x20);
}

// -------------------------------------------------- oracles: libgsm and sox

constexpr int kOracleFrames = 200;  // 4 s

// The oracle tests skip when either libgsm tool is missing.
bool HaveOracles() { return test::HaveProgram("toast") && test::HaveProgram("untoast"); }

// Single quotes keep a path with spaces as one shell argument.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

// toast -l: encodes 16-bit host-order linear samples to 33-byte frames.
std::vector<uint8_t> Toast(const TempDir& dir, const std::vector<int16_t>& linear) {
  // Samples are written in memory order, which is the host byte order toast -l reads.
  const std::string in = dir.File("in.l");
  test::WriteFileBytes(in, linear.data(), linear.size() * 2);
  // -c writes to standard output, redirected to a file read back below.
  EXPECT_EQ(test::RunCommand("toast -l -c " + Quote(in) + " > " + Quote(dir.File("toast.gsm"))), 0);
  return test::ReadFileBytes(dir.File("toast.gsm"));
}

std::vector<int16_t> Untoast(const TempDir& dir, const std::vector<uint8_t>& gsm) {
  const std::string in = dir.File("untoast.gsm");
  test::WriteFileBytes(in, gsm.data(), gsm.size());
  EXPECT_EQ(test::RunCommand("untoast -l -c " + Quote(in) + " > " + Quote(dir.File("out.l"))), 0);
  const std::vector<uint8_t> bytes = test::ReadFileBytes(dir.File("out.l"));
  // Two bytes per sample; an odd trailing byte is dropped.
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::vector<float> ToFloats(const std::vector<int16_t>& in) {
  std::vector<float> out(in.size());
  // Maps -32768..32767 to -1.0 up to just below 1.0.
  for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
  return out;
}

// Our frames as a raw .gsm byte stream, encoded through our input stage.
std::vector<uint8_t> EncodeRaw(const std::vector<float>& signal) {
  LGsmEncoder encoder;
  // Only whole frames are encoded; leftover samples short of a frame are dropped.
  std::vector<uint8_t> out(signal.size() / kGsmFrameSamples * kGsmFrameBytes);
  for (size_t f = 0; f < signal.size() / kGsmFrameSamples; ++f) {
    LGsmFrameParams params;
    // One encoder codes the frames in order, since its state carries from frame to frame.
    encoder.EncodeFrame(signal.data() + f * kGsmFrameSamples, params);
    PackGsmFrame(params, out.data() + f * kGsmFrameBytes);
  }
  return out;
}

std::vector<float> DecodeRaw(const std::vector<uint8_t>& gsm) {
  LGsmDecoder decoder;
  // Whole frames only; one decoder keeps its state across them.
  std::vector<float> out(gsm.size() / kGsmFrameBytes * kGsmFrameSamples);
  for (size_t f = 0; f < gsm.size() / kGsmFrameBytes; ++f)
    decoder.DecodeStandardFrame(gsm.data() + f * kGsmFrameBytes, out.data() + f * kGsmFrameSamples);
  return out;
}

struct SignalCase {
  const char* name;
  std::vector<float> signal;
};

// Fixed seeds make every signal the same on each run.
std::vector<SignalCase> OracleSignals() {
  std::mt19937 random(99);
  std::uniform_real_distribution<float> uniform(-0.9f, 0.9f);
  std::vector<float> noise(kOracleFrames * kGsmFrameSamples);
  for (float& v : noise) v = uniform(random);
  std::vector<float> loud = test::SpeechLike(kOracleFrames * kGsmFrameSamples, 3, 1.6f);  // clips
  std::vector<float> quiet = test::SpeechLike(kOracleFrames * kGsmFrameSamples, 4, 0.004f);
  const size_t n = kOracleFrames * kGsmFrameSamples;
  std::vector<float> square(n);
  std::vector<float> impulses(n, 0.0f);
  std::vector<float> steps(n);
  std::vector<float> sweep(n);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    // Full-scale square flipping every 23 samples.
    square[i] = (i / 23) % 2 ? 1.0f : -1.0f;
    // An impulse every 97 samples, alternating -0.8 and 1.0.
    if (i % 97 == 0) impulses[i] = (i / 97) % 2 ? 1.0f : -0.8f;
    // DC level held for 700 samples, stepping through -0.9, -0.45, 0, 0.45 and 0.9.
    steps[i] = static_cast<float>(static_cast<int>(i / 700) % 5 - 2) * 0.45f;
    // Accumulating phase keeps the sweep continuous while the frequency rises linearly from 50 Hz
    // to 3950 Hz at an 8 kHz rate.
    phase += 2.0 * M_PI * (50.0 + 3900.0 * static_cast<double>(i) / n) / 8000.0;
    sweep[i] = static_cast<float>(0.95 * std::sin(phase));
  }
  return {{"speech", test::SpeechLike(kOracleFrames * kGsmFrameSamples, 1)},
          {"full-scale square", square},
          {"impulses", impulses},
          {"dc steps", steps},
          {"sweep", sweep},
          {"noise", noise},
          {"loud", loud},
          {"quiet", quiet},
          {"tone", test::Tone(kOracleFrames * kGsmFrameSamples, 1000.0, 0.7f)},
          {"silence", std::vector<float>(kOracleFrames * kGsmFrameSamples, 0.0f)}};
}

// The core encoder, fed the standard's pre-processed signal, produces
// exactly toast's frames; the core decoder with the standard's
// post-processing produces exactly untoast's samples.
TEST(Gsm610Oracle, CoreIsBitExactWithLibgsm) {
  if (!HaveOracles()) GTEST_SKIP() << "toast/untoast (libgsm-tools) not installed";
  TempDir dir;
  for (const SignalCase& c : OracleSignals()) {
    SCOPED_TRACE(c.name);
    // toast and our core both see the same 13-bit-limited input.
    const std::vector<int16_t> linear = test::ToLinear13(c.signal);
    const std::vector<uint8_t> expected = Toast(dir, linear);
    ASSERT_EQ(expected.size(), kOracleFrames * kGsmFrameBytes);

    LGsmEncoder encoder;
    test::StandardPreprocessor pre;
    std::vector<uint8_t> ours(expected.size());
    for (int f = 0; f < kOracleFrames; ++f) {
      int16_t s[kGsmFrameSamples];
      // The pre-processor keeps its filter state between calls, so frames must go through it in
      // order.
      pre.Run(linear.data() + f * kGsmFrameSamples, s, kGsmFrameSamples);
      LGsmFrameParams params;
      encoder.EncodeCore(s, params);
      PackGsmFrame(params, ours.data() + f * kGsmFrameBytes);
    }
    // Reports the first differing frame rather than a byte dump.
    int firstDifferentFrame = -1;
    for (int f = 0; f < kOracleFrames && firstDifferentFrame < 0; ++f)
      if (std::memcmp(ours.data() + f * kGsmFrameBytes, expected.data() + f * kGsmFrameBytes, kGsmFrameBytes) != 0)
        firstDifferentFrame = f;
    EXPECT_EQ(firstDifferentFrame, -1);

    const std::vector<int16_t> reference = Untoast(dir, expected);
    ASSERT_EQ(reference.size(), linear.size());
    LGsmDecoder decoder;
    test::StandardPostprocessor post;
    std::vector<int16_t> decoded(reference.size());
    for (int f = 0; f < kOracleFrames; ++f) {
      LGsmFrameParams params;
      // toast's frames carry the signature, so unpacking must succeed.
      ASSERT_TRUE(UnpackGsmFrame(expected.data() + f * kGsmFrameBytes, params));
      int16_t sr[kGsmFrameSamples];
      decoder.DecodeCore(params, sr);
      // The post-processor, like the decoder, carries state across frames.
      post.Run(sr, decoded.data() + f * kGsmFrameSamples, kGsmFrameSamples);
    }
    size_t mismatches = 0;
    for (size_t i = 0; i < decoded.size(); ++i) mismatches += decoded[i] != reference[i];
    EXPECT_EQ(mismatches, 0u);
  }
}

// Frames of random bits (lags outside 40..120 included) decode as untoast
// decodes them.
TEST(Gsm610Oracle, CorruptFramesDecodeBitExactlyWithLibgsm) {
  if (!HaveOracles()) GTEST_SKIP() << "toast/untoast (libgsm-tools) not installed";
  TempDir dir;
  // Fixed seed: the same random frames on every run.
  std::mt19937 random(41);
  std::vector<uint8_t> frames(kOracleFrames * kGsmFrameBytes);
  for (uint8_t& byte : frames) byte = static_cast<uint8_t>(random());
  for (size_t f = 0; f < kOracleFrames; ++f) {
    uint8_t& first = frames[f * kGsmFrameBytes];
    // Forcing the signature nibble makes every frame acceptable to untoast and to UnpackGsmFrame.
    first = static_cast<uint8_t>((kGsmFrameSignature << 4) | (first & 0x0F));
    // Every seventh frame, from frame 0, has all parameter bits set, putting each field at its
    // maximum.
    if (f % 7 == 0) std::fill_n(&first + 1, kGsmFrameBytes - 1, uint8_t{0xFF});
  }
  const std::vector<int16_t> reference = Untoast(dir, frames);
  ASSERT_EQ(reference.size(), size_t{kOracleFrames} * kGsmFrameSamples);
  LGsmDecoder decoder;
  test::StandardPostprocessor post;
  size_t mismatches = 0;
  for (int f = 0; f < kOracleFrames; ++f) {
    LGsmFrameParams params;
    ASSERT_TRUE(UnpackGsmFrame(frames.data() + f * kGsmFrameBytes, params));
    int16_t sr[kGsmFrameSamples];
    int16_t out[kGsmFrameSamples];
    decoder.DecodeCore(params, sr);
    post.Run(sr, out, kGsmFrameSamples);
    for (int k = 0; k < kGsmFrameSamples; ++k) mismatches += out[k] != reference[f * kGsmFrameSamples + k];
  }
  EXPECT_EQ(mismatches, 0u);
}

// Our whole path (float stages included) against the tools' decodes of the
// same frames: they differ only in the 13-bit post-processing.
TEST(Gsm610Oracle, FullPathAgreesWithUntoastAndSox) {
  if (!HaveOracles() || !test::HaveProgram("sox")) GTEST_SKIP() << "toast/untoast/sox not installed";
  TempDir dir;
  const std::vector<float> signal = test::SpeechLike(kOracleFrames * kGsmFrameSamples, 11);

  // Our encoder's frames, decoded by untoast and by us.
  const std::vector<uint8_t> ours = EncodeRaw(signal);
  const std::vector<float> ourDecode = DecodeRaw(ours);
  // untoast decodes our frames; its 13-bit output is compared with our float decode.
  const std::vector<float> untoasted = ToFloats(Untoast(dir, ours));
  const double snrUntoast = test::SnrDb(ourDecode, untoasted);
  std::printf("  our frames: untoast vs our decode SNR %.1f dB\n", snrUntoast);
  EXPECT_GT(snrUntoast, 45.0);  // measured 49.9 dB: 13-bit truncation in untoast
  // And the decode is the input again, as well as GSM does it.
  const double snrCodec = test::SnrDb(signal, ourDecode);
  std::printf("  our encode+decode vs input SNR %.1f dB\n", snrCodec);
  EXPECT_GT(snrCodec, 13.0);  // measured 15.9 dB

  // toast's frames (from 13-bit input), decoded by sox and by us.
  const std::vector<uint8_t> toasted = Toast(dir, test::ToLinear13(signal));
  test::WriteFileBytes(dir.File("t.gsm"), toasted.data(), toasted.size());
  // sox decodes the raw .gsm file to signed 16-bit little-endian samples.
  ASSERT_EQ(test::RunCommand("sox " + Quote(dir.File("t.gsm")) + " -t raw -e signed -b 16 -L " +
                             Quote(dir.File("sox.raw"))),
            0);
  const std::vector<float> soxDecode = test::FromPcm16(test::ReadFileBytes(dir.File("sox.raw")));
  const std::vector<float> ourToastDecode = DecodeRaw(toasted);
  // Both decodes must cover the same frames before their SNR is compared.
  ASSERT_EQ(soxDecode.size(), ourToastDecode.size());
  const double snrSox = test::SnrDb(ourToastDecode, soxDecode);
  std::printf("  toast frames: sox vs our decode SNR %.1f dB\n", snrSox);
  EXPECT_GT(snrSox, 45.0);  // measured 49.9 dB
}

// ------------------------------------------------------------ codec behaviour

TEST(Gsm610Codec, WavBlockDecodesAsItsTwoStandardFrames) {
  std::mt19937 random(5);
  // Two decoders that see the same parameters a then b each trial, so their states stay in step
  // across trials.
  LGsmDecoder blockDecoder;
  LGsmDecoder frameDecoder;
  for (int trial = 0; trial < 50; ++trial) {
    const LGsmFrameParams a = RandomParams(random);
    const LGsmFrameParams b = RandomParams(random);
    uint8_t block[kGsmWavBlockBytes];
    uint8_t frames[2][kGsmFrameBytes];
    PackGsmWavBlock(a, b, block);
    PackGsmFrame(a, frames[0]);
    PackGsmFrame(b, frames[1]);
    float fromBlock[kGsmWavBlockSamples];
    float fromFrames[kGsmWavBlockSamples];
    blockDecoder.DecodeWavBlock(block, fromBlock);
    frameDecoder.DecodeStandardFrame(frames[0], fromFrames);
    frameDecoder.DecodeStandardFrame(frames[1], fromFrames + kGsmFrameSamples);
    // The float outputs must match to the bit, not just closely.
    ASSERT_EQ(std::memcmp(fromBlock, fromFrames, sizeof fromBlock), 0) << trial;
  }
}

TEST(Gsm610Codec, OneKilohertzToneSurvives) {
  // 8000 samples at 1 kHz, i.e. one second of a 0.5 amplitude tone.
  const std::vector<float> tone = test::Tone(8000, 1000.0, 0.5f);
  const std::vector<float> decoded = DecodeRaw(EncodeRaw(tone));
  const double snr = test::SnrDb(tone, decoded, 800);  // after the filters settle
  std::printf("  1 kHz tone SNR %.1f dB\n", snr);
  EXPECT_GT(snr, 32.0);  // measured 36.0 dB
}

TEST(Gsm610Codec, DeterministicAcrossResets) {
  const std::vector<float> signal = test::SpeechLike(20 * kGsmWavBlockSamples, 21);
  LGsmEncoder encoder;
  LGsmDecoder decoder;
  // Both runs reuse the same encoder and decoder objects, so state from one run leaks into the
  // next.
  auto run = [&] {
    std::vector<uint8_t> blocks(20 * kGsmWavBlockBytes);
    std::vector<float> out(signal.size());
    for (int b = 0; b < 20; ++b) {
      encoder.EncodeWavBlock(signal.data() + b * kGsmWavBlockSamples, blocks.data() + b * kGsmWavBlockBytes);
      decoder.DecodeWavBlock(blocks.data() + b * kGsmWavBlockBytes, out.data() + b * kGsmWavBlockSamples);
    }
    return std::make_pair(blocks, out);
  };
  const auto first = run();
  // Without a reset the state carries on, so the same input codes differently.
  EXPECT_NE(run().first, first.first);
  encoder.Reset();
  decoder.Reset();
  const auto second = run();
  // After Reset both the bytes and the decoded samples match the first run exactly.
  EXPECT_EQ(second.first, first.first);
  EXPECT_EQ(second.second, first.second);
}

// After a long stretch at −1.0 the offset compensation has settled, and a
// step to +1.0 pre-emphasises to 2^15: one past the 16-bit range. Wrapped, it
// would decode as a negative spike of about −1.4.
TEST(Gsm610Codec, FullScaleStepKeepsItsSign) {
  // 20000 samples at -1.0 before the step give the offset compensation time to settle.
  constexpr int kStep = 20000;
  std::vector<float> input(kStep + 4000, -1.0f);
  std::fill(input.begin() + kStep, input.end(), 1.0f);
  // Trims to whole frames; 24000 samples is already a multiple of the 160-sample GSM frame, so
  // nothing is lost here.
  input.resize(input.size() / kGsmFrameSamples * kGsmFrameSamples);
  const std::vector<float> decoded = DecodeRaw(EncodeRaw(input));
  // Samples 2 to 5 after the step must decode above +1.0, the opposite sign of a wrapped value.
  for (int k = kStep + 2; k < kStep + 6; ++k) EXPECT_GT(decoded[k], 1.0f) << k;  // measured about 1.75
}

TEST(Gsm610Codec, HostileInputStaysFinite) {
  // Out-of-range, infinite and NaN input; full-scale square waves; blocks of
  // random bits and all ones.
  std::vector<float> input(40 * kGsmFrameSamples);
  std::mt19937 random(17);
  for (size_t i = 0; i < input.size(); ++i) {
    // 400-sample stretches cycle through five kinds of input.
    switch ((i / 400) % 5) {
      case 0: input[i] = (i / 8) % 2 ? 1.0f : -1.0f; break;
      case 1: input[i] = (i % 2) ? 1e9f : -1e9f; break;
      case 2: input[i] = (i % 3) ? INFINITY : NAN; break;
      case 3: input[i] = (i / 40) % 2 ? 1.0f : -1.0f; break;
      // Uniform values from -1.0 to about 1.15, since the 32-bit generator tops out near 2^32.
      default: input[i] = static_cast<float>(random()) / 2e9f - 1.0f; break;
    }
  }
  for (const float v : DecodeRaw(EncodeRaw(input))) ASSERT_TRUE(std::isfinite(v));

  LGsmDecoder decoder;
  float out[kGsmWavBlockSamples];
  uint8_t block[kGsmWavBlockBytes];
  for (int trial = 0; trial < 300; ++trial) {
    // Every third trial uses all-ones blocks; the rest random bytes.
    for (uint8_t& byte : block) byte = trial % 3 == 0 ? 0xFF : static_cast<uint8_t>(random());
    decoder.DecodeWavBlock(block, out);
    for (const float v : out) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_LT(std::fabs(v), 16.0f);  // de-emphasis bound of a 16-bit core output
    }
  }
}

TEST(Gsm610Codec, BlockPathsAllocateNothing) {
  const std::vector<float> signal = test::SpeechLike(kGsmWavBlockSamples, 2);
  LGsmEncoder encoder;
  LGsmDecoder decoder;
  uint8_t block[kGsmWavBlockBytes];
  // Signature nibble with all parameters zero, enough for DecodeStandardFrame.
  uint8_t frame[kGsmFrameBytes] = {0xD0};
  float out[kGsmWavBlockSamples];
  // Counts heap allocations from here on; the buffers above are allocated before it starts.
  test::ScopedAllocationCounter counter;
  for (int i = 0; i < 20; ++i) {
    encoder.EncodeWavBlock(signal.data(), block);
    decoder.DecodeWavBlock(block, out);
    decoder.DecodeStandardFrame(frame, out);
  }
  // Twenty rounds of each block path must allocate nothing.
  EXPECT_EQ(counter.Count(), 0u);
}

// Whether `text` holds `word` as a whole identifier.
bool HasWord(const std::string& text, const std::string& word) {
  auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Searches again from at+1, so every occurrence is checked, overlapping ones included.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool startOk = at == 0 || !identifier(text[at - 1]);
    // A match ending at the text's end counts; so "doubled" fails for "double" since an identifier
    // character follows.
    const bool endOk = at + word.size() >= text.size() || !identifier(text[at + word.size()]);
    if (startOk && endOk) return true;
  }
  return false;
}

// The integer core lives in files apart from the float stages; none of them
// may name a floating-point type.
TEST(Gsm610Codec, CoreFilesUseNoFloatingPoint) {
  // Self-checks of HasWord: a cast counts as a word, a longer identifier does not.
  EXPECT_TRUE(HasWord("x = (float)y;", "float"));
  EXPECT_FALSE(HasWord("doubled floats", "double"));
  for (const char* file : {"Gsm610Encoder.cpp", "Gsm610Decoder.cpp", "Gsm610Common.cpp", "Gsm610Internal.h"}) {
    // The sources are read from the tree named at build time by AURIVO_SOURCE_DIR.
    const std::vector<uint8_t> bytes = test::ReadFileBytes(std::string(AURIVO_SOURCE_DIR) + "/codecs/" + file);
    // An empty read stops the checks for that file, so no text cannot pass as no floating-point
    // words.
    ASSERT_FALSE(bytes.empty()) << file;
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_FALSE(HasWord(text, "float")) << file;
    EXPECT_FALSE(HasWord(text, "double")) << file;
  }
}

}  // namespace
}  // namespace aurivo
