// FLAC streams built bit by bit in the test: the coding choices the reference
// encoder rarely or never makes (escaped partitions, 33-bit side channels,
// variable block sizes, wasted bits) and malformed fields.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "codecs/FlacBitReader.h"
#include "codecs/FlacDecoder.h"
#include "codecs/FlacSource.h"

namespace aurivo {
namespace {

// Collects bits most significant first into a growing byte vector; the last byte stays partly
// filled until eight more bits arrive or Align pads it.
class BitWriter {
public:
  void Put(uint64_t value, unsigned bits) {
    // Counts i from bits-1 down to 0, so only the low `bits` bits of value are written and higher
    // bits are dropped; with bits 0 nothing is written.
    for (unsigned i = bits; i-- > 0;) PutBit((value >> i) & 1);
  }
  // Writes the two's complement pattern cut to `bits` bits, e.g. -1 at 5 bits gives 11111; the
  // reader must sign-extend from that width.
  void PutSigned(int64_t value, unsigned bits) { Put(static_cast<uint64_t>(value), bits); }
  // Unary code as zeros closed by a one, e.g. zeros 3 gives 0001.
  void PutUnary(uint64_t zeros) {
    for (uint64_t i = 0; i < zeros; ++i) PutBit(0);
    PutBit(1);
  }
  // Rice code after folding signs onto even and odd numbers: 0→0, -1→1, 1→2, -2→3. Example with
  // value -3 and k 2: u is (2<<1)|1 = 5, quotient 5>>2 = 1 gives 01, the low two bits of 5 give
  // 01, so 0101 is written. With k 0 the remainder writes no bits.
  void PutRice(int64_t value, unsigned k) {
    // Folding a negative value through -(value+1) keeps INT64_MIN from overflowing on negation.
    const uint64_t u = value >= 0 ? uint64_t(value) << 1 : (uint64_t(-(value + 1)) << 1) | 1;
    PutUnary(u >> k);
    Put(u, k);
  }
  // Pads with zero bits up to the next byte boundary; an already aligned stream gets nothing.
  void Align() {
    while (bits_ % 8) PutBit(0);
  }
  // Returns the live buffer, so Frame can run CRCs over everything written so far and keep
  // appending afterwards.
  std::vector<uint8_t>& Bytes() { return bytes_; }

private:
  void PutBit(uint64_t bit) {
    // A new zero byte is opened exactly when the bit count sits on a byte boundary, so the OR
    // below always lands in the last byte.
    if (bits_ % 8 == 0) bytes_.push_back(0);
    // Bit n of the stream goes to bit 7 - n%8 of its byte, i.e. most significant bit first.
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  // Total bits written; bits_ % 8 is the fill level of the last byte.
  uint64_t bits_ = 0;
};

// STREAMINFO fields the tests vary; total 0 leaves the stream length unknown.
struct StreamInfoSpec {
  uint32_t minBlock = 4096, maxBlock = 4096;
  uint32_t rate = 44100;
  uint32_t channels = 2;
  uint32_t bits = 16;
  uint64_t total = 0;
};

// Builds one metadata block: a 4-byte block header and a 34-byte STREAMINFO body,
// 16+16+24+24+20+3+5+36+128 = 272 bits.
std::vector<uint8_t> StreamInfoBlock(const StreamInfoSpec& s, bool last) {
  BitWriter w;
  // The top bit flags the last metadata block; the low seven bits stay 0, the STREAMINFO type.
  w.Put(last ? 0x80 : 0x00, 8);
  w.Put(34, 24);
  w.Put(s.minBlock, 16);
  w.Put(s.maxBlock, 16);
  // Minimum and maximum frame sizes are both written as 0.
  w.Put(0, 24);
  w.Put(0, 24);
  w.Put(s.rate, 20);
  // Channel count and bit depth are stored minus one, so 2 channels become 1 and 16 bits become
  // 15.
  w.Put(s.channels - 1, 3);
  w.Put(s.bits - 1, 5);
  // 36-bit total sample count; the tests pass 0 where the end is only reached by running out of
  // input.
  w.Put(s.total, 36);
  for (int i = 0; i < 16; ++i) w.Put(0, 8);
  return w.Bytes();
}

// The 4-byte marker followed by the single STREAMINFO block flagged as last, so frames start right
// after it.
std::vector<uint8_t> Stream(const StreamInfoSpec& s) {
  std::vector<uint8_t> out = {'f', 'L', 'a', 'C'};
  const auto block = StreamInfoBlock(s, true);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// How one channel is coded.
struct SubframeSpec {
  // Only constant, verbatim and fixed-predictor subframes can be built.
  enum Kind { kConstant, kVerbatim, kFixed } kind = kVerbatim;
  // Fixed predictor order, 0 to 4, the rows of kCoefficients in PutSubframe.
  unsigned order = 0;         // fixed
  // Low bits removed from every sample before coding; the samples must have them zero or they are
  // lost.
  unsigned wasted = 0;
  unsigned method = 0;        // 0: 4-bit Rice parameters, 1: 5-bit
  unsigned partitionOrder = 0;
  int escapeBits = -1;        // ≥ 0: every partition escaped with this width
  // Rice parameter used in every partition when not escaped; it has to fit the 4- or 5-bit field
  // that `method` picks and stay below its all-ones escape code.
  unsigned parameter = 2;
};

// Writes one subframe: header, optional wasted-bits count, then the samples in the form `spec`
// asks for. `bits` is this channel's coded width, which Frame raises by one for a side channel.
void PutSubframe(BitWriter& w, const std::vector<int64_t>& x, unsigned bits, const SubframeSpec& spec) {
  // Type codes 0 for constant, 1 for verbatim and 8 plus the order for fixed; fixed order 2 gives
  // 10.
  const uint8_t type = spec.kind == SubframeSpec::kConstant  ? 0
                       : spec.kind == SubframeSpec::kVerbatim ? 1
                                                              : static_cast<uint8_t>(8 + spec.order);
  // Leading padding bit, written as zero; the bad-frame table sets it to check rejection.
  w.Put(0, 1);
  w.Put(type, 6);
  w.Put(spec.wasted ? 1 : 0, 1);
  // The wasted count k is coded as unary k-1, so wasted 4 writes the flag 1 followed by 0001.
  if (spec.wasted) w.PutUnary(spec.wasted - 1);
  const unsigned b = bits - spec.wasted;
  std::vector<int64_t> v(x.size());
  // Arithmetic shift removes the wasted bits; values are written at b = bits - wasted.
  for (size_t i = 0; i < x.size(); ++i) v[i] = x[i] >> spec.wasted;
  // Only the first sample is written; a constant subframe stands for a block of identical samples.
  if (spec.kind == SubframeSpec::kConstant) return w.PutSigned(v[0], b);
  if (spec.kind == SubframeSpec::kVerbatim) {
    for (int64_t s : v) w.PutSigned(s, b);
    return;
  }
  // Warm-up samples for the predictor go out unpredicted at full width.
  for (unsigned i = 0; i < spec.order; ++i) w.PutSigned(v[i], b);
  // Fixed predictor coefficients per order. Order 2 predicts 2*v[i-1] - v[i-2]; on a ramp with
  // step 37 that is v[i-1] + 37, exactly the next sample, so every residual is 0.
  static const int kCoefficients[5][4] = {{0}, {1}, {2, -1}, {3, -3, 1}, {4, -6, 4, -1}};
  std::vector<int64_t> residual;
  for (size_t i = spec.order; i < v.size(); ++i) {
    int64_t prediction = 0;
    for (unsigned j = 0; j < spec.order; ++j) prediction += kCoefficients[spec.order][j] * v[i - 1 - j];
    residual.push_back(v[i] - prediction);
  }
  // Residual coding method: 0 takes 4-bit Rice parameters, 1 takes 5-bit ones.
  w.Put(spec.method, 2);
  w.Put(spec.partitionOrder, 4);
  // Each partition holds blockSize >> partitionOrder samples, so the block size must divide evenly
  // and the first partition must be longer than the order. With 64 samples and partition order 2
  // that is 16.
  const size_t partitionSize = v.size() >> spec.partitionOrder;
  size_t at = 0;
  for (size_t p = 0; p < (size_t(1) << spec.partitionOrder); ++p) {
    // The first partition loses the warm-up samples: order 2 with four partitions codes 14, 16, 16
    // and 16 residuals, 62 in all.
    const size_t count = partitionSize - (p == 0 ? spec.order : 0);
    const unsigned parameterBits = spec.method == 0 ? 4 : 5;
    if (spec.escapeBits >= 0) {
      // The all-ones parameter (15 with 4 bits, 31 with 5) marks an escaped partition.
      w.Put((1u << parameterBits) - 1, parameterBits);
      // The escape width is a 5-bit field; residuals then follow as plain two's complement at that
      // width, and width 0 writes no bits at all, which only works when every residual is 0.
      w.Put(static_cast<unsigned>(spec.escapeBits), 5);
      for (size_t i = 0; i < count; ++i) w.PutSigned(residual[at + i], static_cast<unsigned>(spec.escapeBits));
    } else {
      w.Put(spec.parameter, parameterBits);
      for (size_t i = 0; i < count; ++i) w.PutRice(residual[at + i], spec.parameter);
    }
    // Running offset into `residual`, which partitions consume in order.
    at += count;
  }
}

// Frame header fields a test may set; the rest of the header is fixed in Frame.
struct FrameSpec {
  // Blocking strategy bit; when set, `number` is the first sample's number instead of a frame
  // index.
  bool variable = false;
  uint64_t number = 0;
  uint8_t assignment = 1;   // channel code: 0-7 independent, 8 left/side, 9 side/right, 10 mid/side
  // Bit depth code; 0 defers to STREAMINFO, and the bad-frame table uses 6 and 3.
  uint8_t bitsCode = 0;     // 0: from STREAMINFO
  bool reservedBit = false;
  // Flips the low bit of the header CRC-8 so only that check fails.
  bool breakHeaderCrc = false;
};

// `coded` holds each channel's coded values (side already formed).
std::vector<uint8_t> Frame(const FrameSpec& f, const std::vector<std::vector<int64_t>>& coded,
                           const std::vector<SubframeSpec>& specs, unsigned bits) {
  // All channels are assumed to hold as many samples as the first.
  const uint32_t blockSize = static_cast<uint32_t>(coded[0].size());
  BitWriter w;
  // The 15-bit sync 0x7FFC is followed by the blocking bit, giving the two sync bytes 0xFF then
  // 0xF8 or 0xF9.
  w.Put(0x7FFC, 15);
  w.Put(f.variable ? 1 : 0, 1);
  w.Put(7, 4);  // 16-bit block size at the end of the header
  // Sample rate code 0 takes the rate from STREAMINFO.
  w.Put(0, 4);
  w.Put(f.assignment, 4);
  w.Put(f.bitsCode, 3);
  w.Put(f.reservedBit ? 1 : 0, 1);
  // UTF-8 style coded number.
  const uint64_t n = f.number;
  // Values below 0x80 fit one byte as they are.
  if (n < 0x80) {
    w.Put(n, 8);
  } else {
    // `length` is the byte count; a length-L sequence carries 5*L+1 bits for L from 2 to 7, so 2
    // bytes hold up to 2047 and 3 bytes up to 65535.
    int length = 2;
    while (length < 7 && n >= (uint64_t(1) << (5 * length + 1))) ++length;
    const unsigned firstBits = 7 - length;
    // (0xFF00 >> length) & 0xFF gives `length` ones then zeros, 0xC0 for 2 bytes and 0xE0 for 3,
    // ORed with the top payload bits. Example: 137 gives 0xC0 | 2 = 0xC2, then 0x80 | 9 = 0x89.
    w.Put(((0xFF00u >> length) & 0xFF) | (n >> (6 * (length - 1))), 8);
    (void)firstBits;
    // Continuation bytes carry 6 bits each under a 10 prefix, most significant group first.
    for (int i = length - 2; i >= 0; --i) w.Put(0x80 | ((n >> (6 * i)) & 0x3F), 8);
  }
  // Block size code 7 announces this 16-bit field holding the size minus one, so sizes 1 to 65536
  // fit.
  w.Put(blockSize - 1, 16);
  // The header is byte aligned at this point, so the CRC-8 covers every header byte written so far
  // and nothing else.
  w.Put(flac::Crc8(w.Bytes().data(), w.Bytes().size()) ^ (f.breakHeaderCrc ? 1 : 0), 8);
  for (size_t c = 0; c < coded.size(); ++c) {
    // The side channel is the second channel for codes 8 and 10 and the first for code 9; it needs
    // one bit more than the sample depth.
    const bool side = (f.assignment == 8 && c == 1) || (f.assignment == 9 && c == 0) || (f.assignment == 10 && c == 1);
    PutSubframe(w, coded[c], bits + (side ? 1 : 0), specs[c]);
  }
  // Subframes end on any bit, so the frame is padded to a byte before the CRC-16.
  w.Align();
  // CRC-16 over the whole frame from the sync code on, header and its CRC-8 included, stored high
  // byte first.
  w.Put(flac::Crc16(0, w.Bytes().data(), w.Bytes().size()), 16);
  return w.Bytes();
}

void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

// Opens a decoder over an in-memory copy of `file` and decodes frame after frame, appending each
// channel's block; the status that ended the loop is left in *end. A failed open returns no
// channels and sets *end to kNotOpen.
std::vector<std::vector<int32_t>> DecodeChannels(std::vector<uint8_t> file, LFlacStatus* end) {
  LFlacDecoder decoder;
  std::vector<std::vector<int32_t>> out;
  if (decoder.Open(std::make_unique<LMemoryByteSource>(std::move(file))) != LFlacOpenResult::kOk) {
    *end = LFlacStatus::kNotOpen;
    return out;
  }
  // STREAMINFO's channel count decides how many output channels are filled.
  out.resize(decoder.StreamInfo().channels);
  // The loop stops at the first status other than kOk, so an error mid-stream keeps the samples
  // decoded before it.
  while ((*end = decoder.DecodeFrame()) == LFlacStatus::kOk)
    for (size_t c = 0; c < out.size(); ++c)
      out[c].insert(out[c].end(), decoder.Channel(uint32_t(c)), decoder.Channel(uint32_t(c)) + decoder.BlockSize());
  return out;
}

// Arithmetic sequence; Ramp(4, -1000, 37) gives -1000, -963, -926, -889.
std::vector<int64_t> Ramp(size_t n, int64_t start, int64_t step) {
  std::vector<int64_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = start + step * int64_t(i);
  return v;
}

std::vector<int64_t> Noise(size_t n, unsigned bits, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<int64_t> v(n);
  // Shifting the random word to the top and back down arithmetically sign-extends its low `bits`
  // bits, so bits 16 gives values from -32768 to 32767.
  for (auto& s : v) s = static_cast<int64_t>(rng() << (64 - bits)) >> (64 - bits);
  return v;
}

// Converts element by element to the decoder's 32-bit sample type for the expected output.
std::vector<int32_t> Narrow(const std::vector<int64_t>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

// Six stereo frames of 64 samples put each subframe variant once on each channel, mixing escaped
// and Rice-coded partitions, both parameter widths and wasted bits.
TEST(FlacStream, EverySubframeKindAndResidualCoding) {
  const size_t n = 64;
  const auto noise = Noise(n, 16, 7), ramp = Ramp(n, -1000, 37), smooth = Ramp(n, 5, 1);
  std::vector<int64_t> wavy(n);
  // Values from -40 to 56 with no low-order pattern a fixed predictor can cancel.
  for (size_t i = 0; i < n; ++i) wavy[i] = int64_t(i * i) % 97 - 40;
  SubframeSpec constant{SubframeSpec::kConstant}, verbatim{SubframeSpec::kVerbatim};
  // Fields in order: kind, order, wasted, method, partitionOrder, escapeBits, parameter.
  SubframeSpec escapedZero{SubframeSpec::kFixed, 2, 0, 0, 2, 0};        // order 2 on a ramp: all-zero residual
  // Order-1 residuals of 16-bit noise can need 17 bits; eight partitions, the first holding 7
  // residuals.
  SubframeSpec escapedWide{SubframeSpec::kFixed, 1, 0, 1, 3, 17};       // 5-bit parameters, escaped 17-bit values
  // Parameter 20 exceeds 15, so it only fits the 5-bit field of method 1.
  SubframeSpec rice5{SubframeSpec::kFixed, 3, 0, 1, 1, -1, 20};         // large 5-bit parameter
  // Used only on `smooth`, a ramp whose order-4 residuals are all 0, each coded as a single 1 bit.
  SubframeSpec rice4Zero{SubframeSpec::kFixed, 4, 0, 0, 0, -1, 0};      // parameter 0: pure unary
  SubframeSpec wasted{SubframeSpec::kVerbatim, 0, 4};
  // Order 0 codes the samples themselves, in 16 partitions of 4 with parameter 12.
  SubframeSpec fixed0{SubframeSpec::kFixed, 0, 0, 0, 4, -1, 12};

  std::vector<int64_t> shifted(n);
  // Clearing the low 4 bits makes them exactly the 4 wasted bits of the `wasted` spec, so nothing
  // is lost.
  for (size_t i = 0; i < n; ++i) shifted[i] = noise[i] & ~int64_t{15};
  std::vector<int64_t> big(n, -12345);

  // Block sizes from 16 to 64 and a total of 6*64 = 384 samples, matching the frames below.
  StreamInfoSpec info{16, 64, 44100, 2, 16, 6 * n};
  std::vector<uint8_t> file = Stream(info);
  const std::vector<std::pair<std::vector<std::vector<int64_t>>, std::vector<SubframeSpec>>> frames = {
      {{big, noise}, {constant, verbatim}},
      {{ramp, noise}, {escapedZero, escapedWide}},
      {{wavy, smooth}, {rice5, rice4Zero}},
      {{shifted, noise}, {wasted, fixed0}},
      {{noise, ramp}, {verbatim, escapedZero}},
      {{smooth, wavy}, {rice4Zero, rice5}},
  };
  std::vector<std::vector<int32_t>> expected(2);
  for (size_t k = 0; k < frames.size(); ++k) {
    FrameSpec f;
    // With fixed blocking each frame carries its index: 0 to 5.
    f.number = k;
    Append(file, Frame(f, frames[k].first, frames[k].second, 16));
    for (int c = 0; c < 2; ++c) {
      const auto v = Narrow(frames[k].first[c]);
      expected[c].insert(expected[c].end(), v.begin(), v.end());
    }
  }
  LFlacStatus end;
  EXPECT_EQ(DecodeChannels(file, &end), expected);
  EXPECT_EQ(end, LFlacStatus::kEndOfStream);
}

// 32-bit audio: the side channel needs 33 bits and mid + side 34.
TEST(FlacStream, ThirtyTwoBitStereoInEveryChannelAssignment) {
  const size_t n = 48;
  // Full 32-bit random samples, so left minus right needs 33 bits.
  std::vector<int64_t> left = Noise(n, 32, 1), right = Noise(n, 32, 2);
  const int64_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1};
  // The first 25 samples pair every one of the five extremes on the left with every one on the
  // right, since left cycles with i%5 and right with i/5.
  for (size_t i = 0; i < 25; ++i) {
    left[i] = extremes[i % 5];
    right[i] = extremes[(i / 5) % 5];
  }
  std::vector<int64_t> side(n), mid(n);
  for (size_t i = 0; i < n; ++i) {
    // Ranges up to INT32_MAX - INT32_MIN = 4294967295, which needs 33 signed bits.
    side[i] = left[i] - right[i];
    // Floor of half the sum stays in 32-bit range; the dropped bit is the parity of side, so left
    // and right can be rebuilt.
    mid[i] = (left[i] + right[i]) >> 1;
  }
  const SubframeSpec verbatim{SubframeSpec::kVerbatim};
  // 32-bit mono-free stereo stream of four 48-sample frames.
  StreamInfoSpec info{16, 48, 96000, 2, 32, 4 * n};
  std::vector<uint8_t> file = Stream(info);
  FrameSpec f;
  // Frame passes bits 32 and raises the side channel to 33 itself.
  f.assignment = 8;
  Append(file, Frame(f, {left, side}, {verbatim, verbatim}, 32));
  f.number = 1, f.assignment = 9;
  Append(file, Frame(f, {side, right}, {verbatim, verbatim}, 32));
  f.number = 2, f.assignment = 10;
  Append(file, Frame(f, {mid, side}, {verbatim, verbatim}, 32));
  f.number = 3, f.assignment = 1;
  // Independent coding of the same samples as a control.
  Append(file, Frame(f, {left, right}, {verbatim, verbatim}, 32));

  LFlacStatus end;
  const auto decoded = DecodeChannels(file, &end);
  EXPECT_EQ(end, LFlacStatus::kEndOfStream);
  ASSERT_EQ(decoded.size(), 2u);
  ASSERT_EQ(decoded[0].size(), 4 * n);
  for (size_t k = 0; k < 4; ++k)
    for (size_t i = 0; i < n; ++i) {
      // Every assignment must decode back to the original left and right, so each of the four
      // frames compares against the same arrays.
      ASSERT_EQ(decoded[0][k * n + i], left[i]) << "frame " << k << " sample " << i;
      ASSERT_EQ(decoded[1][k * n + i], right[i]) << "frame " << k << " sample " << i;
    }
}

TEST(FlacStream, VariableBlockSizesCarrySampleNumbers) {
  // Unequal sizes with the extremes 1 and 4096, so sample numbers grow past the one-byte code: 0,
  // 100, 137, 4233, 4249.
  const uint32_t sizes[] = {100, 37, 4096, 16, 1};
  // Minimum 1 and maximum 4096 admit every size above; total 0 leaves the length unknown.
  StreamInfoSpec info{1, 4096, 48000, 1, 24, 0};
  info.channels = 1;
  std::vector<uint8_t> file = Stream(info);
  std::vector<int32_t> expected;
  uint64_t sample = 0;
  for (uint32_t size : sizes) {
    // Seeding with the size gives each frame different 24-bit noise.
    const auto v = Noise(size, 24, size);
    FrameSpec f;
    f.variable = true;
    // In variable blocking the header carries the first sample's number; 4233 and 4249 need the
    // 3-byte code.
    f.number = sample;
    // Code 0 is one independent channel, matching the mono STREAMINFO.
    f.assignment = 0;
    Append(file, Frame(f, {v}, {SubframeSpec{SubframeSpec::kVerbatim}}, 24));
    const auto narrow = Narrow(v);
    expected.insert(expected.end(), narrow.begin(), narrow.end());
    sample += size;
  }
  LFlacStatus end;
  const auto decoded = DecodeChannels(file, &end);
  EXPECT_EQ(end, LFlacStatus::kEndOfStream);  // unknown length: the clean end of the input
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0], expected);
}

// One bad field in the second frame: the first decodes, then the stream stops
// with the matching status.
struct BadFrameRow {
  // Also names the test instance.
  const char* name;
  LFlacStatus expected;
  // Builds the whole file for this case.
  std::vector<uint8_t> (*make)();
  // Frames that must decode with kOk before the expected failure.
  int goodFrames = 1;
};

// Mono 16-bit stream with maxBlock 64 and unknown length: a valid 32-sample verbatim noise frame,
// then a second frame built from `second`, `spec` and `samples` (a 32-sample ramp by default).
std::vector<uint8_t> TwoFrames(const FrameSpec& second, const SubframeSpec& spec, std::vector<int64_t> samples = Ramp(32, 0, 3)) {
  const uint32_t maxBlock = 64;
  StreamInfoSpec info{16, maxBlock, 44100, 1, 16, 0};
  info.channels = 1;
  std::vector<uint8_t> file = Stream(info);
  FrameSpec first;
  first.assignment = 0;
  Append(file, Frame(first, {Noise(32, 16, 1)}, {SubframeSpec{}}, 16));
  Append(file, Frame(second, {samples}, {spec}, 16));
  return file;
}

// Header of a valid second frame: one channel, frame number 1.
FrameSpec Second() {
  FrameSpec f;
  f.assignment = 0;
  f.number = 1;
  return f;
}

// Replaces the 8 subframe header bits of the second frame (header is 8 bytes).
std::vector<uint8_t> WithSubframeHeader(std::vector<uint8_t> file, uint8_t header) {
  // Valid only for the default second frame: 8 header bytes (4 fixed, 1 for frame number 1, 2
  // block size, 1 CRC-8), a 1-byte verbatim subframe header, 32 samples of 2 bytes, and the 2-byte
  // CRC-16, 75 bytes in all.
  const size_t second = file.size() - (8 + 1 + 32 * 2 + 2);  // header, verbatim subframe, CRC
  // The subframe header byte directly follows the frame header and lies outside the CRC-8, so the
  // header still checks.
  file[second + 8] = header;
  const size_t end = file.size() - 2;
  // Recomputing the CRC-16 over the second frame keeps the frame check from failing first, so the
  // decoder must reject the subframe header itself.
  const uint16_t crc = flac::Crc16(0, file.data() + second, end - second);
  file[end] = uint8_t(crc >> 8);
  file[end + 1] = uint8_t(crc);
  return file;
}

// One case per malformed field. Assignment 8 means two channels in a mono stream, bits code 6
// differs from STREAMINFO's 16, and 65 samples exceed maxBlock 64. Byte size-5 lies in the last
// verbatim sample, so only the CRC-16 fails. By PutSubframe's layout, 0x04 is type 2, 0x1A is type
// 13 (fixed order 5, beyond kCoefficients), and 0x82 sets the padding bit on a verbatim type.
const BadFrameRow kBadFrames[] = {
    {"reservedHeaderBit", LFlacStatus::kBadHeader,
     [] { FrameSpec f = Second(); f.reservedBit = true; return TwoFrames(f, SubframeSpec{}); }},
    {"headerCrc", LFlacStatus::kHeaderCrc,
     [] { FrameSpec f = Second(); f.breakHeaderCrc = true; return TwoFrames(f, SubframeSpec{}); }},
    {"channelCountChanges", LFlacStatus::kBadHeader,
     [] { FrameSpec f = Second(); f.assignment = 8; return TwoFrames(f, SubframeSpec{}); }},
    {"bitDepthChanges", LFlacStatus::kBadHeader,
     [] { FrameSpec f = Second(); f.bitsCode = 6; return TwoFrames(f, SubframeSpec{}); }},
    {"reservedBitDepth", LFlacStatus::kBadHeader,
     [] { FrameSpec f = Second(); f.bitsCode = 3; return TwoFrames(f, SubframeSpec{}); }},
    {"blockLargerThanStreamInfo", LFlacStatus::kBadHeader,
     [] { return TwoFrames(Second(), SubframeSpec{}, Ramp(65, 0, 1)); }},
    {"frameCrc", LFlacStatus::kFrameCrc,
     [] { auto file = TwoFrames(Second(), SubframeSpec{}); file[file.size() - 5] ^= 0x10; return file; }},
    {"truncatedSubframe", LFlacStatus::kTruncated,
     [] { auto file = TwoFrames(Second(), SubframeSpec{}); file.resize(file.size() - 20); return file; }},
    {"truncatedCrc", LFlacStatus::kTruncated,
     [] { auto file = TwoFrames(Second(), SubframeSpec{}); file.resize(file.size() - 1); return file; }},
    {"reservedSubframeType", LFlacStatus::kBadSubframe,
     [] { return WithSubframeHeader(TwoFrames(Second(), SubframeSpec{}), 0x04); }},
    {"fixedOrder5", LFlacStatus::kBadSubframe,
     [] { return WithSubframeHeader(TwoFrames(Second(), SubframeSpec{}), 0x1A); }},
    {"subframeZeroBitSet", LFlacStatus::kBadSubframe,
     [] { return WithSubframeHeader(TwoFrames(Second(), SubframeSpec{}), 0x82); }},
    {"riceValueBeyond32Bits", LFlacStatus::kBadSubframe,
     [] {
       // Order 0 codes the samples themselves; with parameter 30, 2^32 has
       // the quotient 8 and 8 << 30 does not fit 32 bits.
       std::vector<int64_t> samples = Ramp(32, 0, 1);
       // A sample of 2^32 cannot be written at 16 bits, but the order-0 Rice path codes it without
       // truncation.
       samples[5] = int64_t{1} << 32;
       // Order 0, method 1 for a 5-bit parameter, one partition, no escape, parameter 30.
       return TwoFrames(Second(), SubframeSpec{SubframeSpec::kFixed, 0, 0, 1, 0, -1, 30}, samples);
     }},
    {"lostSync", LFlacStatus::kLostSync,
     [] { auto file = TwoFrames(Second(), SubframeSpec{}); file.push_back(0x12); file.push_back(0x34); return file; },
     2},
};

class FlacBadFrame : public ::testing::TestWithParam<BadFrameRow> {};

// Each row: the good frames decode with 32 samples, the next call reports the row's status, and
// Rewind recovers.
TEST_P(FlacBadFrame, FirstFrameDecodesThenTheStreamStops) {
  LFlacDecoder decoder;
  ASSERT_EQ(decoder.Open(std::make_unique<LMemoryByteSource>(GetParam().make())), LFlacOpenResult::kOk);
  for (int i = 0; i < GetParam().goodFrames; ++i) {
    ASSERT_EQ(decoder.DecodeFrame(), LFlacStatus::kOk);
    EXPECT_EQ(decoder.BlockSize(), 32u);
  }
  EXPECT_EQ(decoder.DecodeFrame(), GetParam().expected);
  EXPECT_EQ(decoder.DecodeFrame(), GetParam().expected);  // sticky
  // Rewinding must clear the stuck status, so the first frame decodes again.
  ASSERT_TRUE(decoder.Rewind());
  EXPECT_EQ(decoder.DecodeFrame(), LFlacStatus::kOk);
}

// Uses each row's name as the instance name, so a failure shows which field broke.
INSTANTIATE_TEST_SUITE_P(Fields, FlacBadFrame, ::testing::ValuesIn(kBadFrames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aurivo
