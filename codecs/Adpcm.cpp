/*
 * Encodes and decodes single ADPCM blocks in two layouts, IMA and Microsoft. Each has a
 * per-channel state whose Apply step is the decoder, and whose Encode picks a nibble and then runs
 * Apply, so the encoder's predictor follows exactly what a decoder will reconstruct. FramesInBlock
 * and BlockBytesFor convert between block sizes and frame counts, and the Decode and Encode
 * functions use them to bound their loops. IMA carries its step index from block to block through
 * the caller's stepIndex array. Microsoft ADPCM restarts from each block header and picks a
 * predictor per channel by trial encoding.
 */
#include "codecs/Adpcm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace aurivo {

namespace {

// Little-endian read; the int16_t cast sign-extends the byte pair.
int16_t Load16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
// Writes the low 16 bits of v, low byte first; higher bits are dropped.
void Store16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
int Clamp16(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

namespace ima {

namespace {

// IMA ADPCM step sizes and index changes (IMA Recommended Practices, rev. 3.00).
constexpr int16_t kStepTable[kMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t kIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct LChannelState {
  int predictor;
  int index;

  // The decoder's step; the encoder runs it too, so both stay in step.
  void Apply(int code) {
    // The shifts approximate ((code & 7) + 0.5) * step / 4. With step 7 and code 4, 0 + 7 = 7 is
    // added and the index moves from 0 to 2.
    const int step = kStepTable[index];
    int difference = step >> 3;
    if (code & 4) difference += step;
    if (code & 2) difference += step >> 1;
    if (code & 1) difference += step >> 2;
    predictor = Clamp16((code & 8) ? predictor - difference : predictor + difference);
    // The clamp to 0..88 keeps the next kStepTable lookup in range.
    index = std::clamp(index + kIndexChange[code & 7], 0, kMaxStepIndex);
  }

  // Successive approximation: bits 4, 2 and 1 are set when the remaining difference reaches step,
  // step/2 and step/4. Apply then rebuilds the predictor a decoder will hold, so quantisation
  // errors do not accumulate.
  int Encode(int sample) {
    int step = kStepTable[index];
    int difference = sample - predictor;
    int code = 0;
    if (difference < 0) {
      code = 8;
      difference = -difference;
    }
    if (difference >= step) {
      code |= 4;
      difference -= step;
    }
    step >>= 1;
    if (difference >= step) {
      code |= 2;
      difference -= step;
    }
    step >>= 1;
    if (difference >= step) code |= 1;
    Apply(code);
    return code;
  }
};

// Byte holding nibble `n` (0-based after the header) of channel `c`.
constexpr int NibbleByte(int n, int c, int channels) {
  // After the header (4 bytes per channel), each group holds 4 bytes per channel for 8 nibbles.
  // For stereo, n = 9 and c = 1 give 8 + 8 + 4 + 0 = byte 20, and odd n takes the high half.
  const int groupBytes = kHeaderBytesPerChannel * channels;
  return groupBytes + (n >> 3) * groupBytes + kHeaderBytesPerChannel * c + ((n & 7) >> 1);
}

}  // namespace

int FramesInBlock(int blockBytes, int channels) {
  const int header = kHeaderBytesPerChannel * channels;
  if (channels < 1 || blockBytes < header) return 0;
  // Mono counts every byte as two nibbles; with more channels only whole 8-nibble groups count. A
  // 256-byte mono block holds 1 + 252*2 = 505 frames, and a 512-byte stereo block holds 1 + 63*8 =
  // 505.
  if (channels == 1) return 1 + (blockBytes - header) * 2;
  return 1 + ((blockBytes - header) / header) * 8;
}

int BlockBytesFor(int frames, int channels) {
  if (frames < 1) return 0;
  const int header = kHeaderBytesPerChannel * channels;
  // Coded frames round up to whole groups. 505 mono frames need 4 + 63*4 = 256 bytes, while 2
  // frames take 8 bytes, which FramesInBlock reads back as 9.
  return header + ((frames - 1 + 7) / 8) * header;
}

int DecodeBlock(const uint8_t* block, int blockBytes, int channels, int maxFrames, int16_t* out) {
  const int frames = std::min(FramesInBlock(blockBytes, channels), maxFrames);
  if (frames <= 0) return 0;
  // Every header is checked before any sample is written, so a -1 leaves out untouched.
  for (int c = 0; c < channels; ++c)
    if (block[kHeaderBytesPerChannel * c + 2] > kMaxStepIndex) return -1;
  for (int c = 0; c < channels; ++c) {
    const uint8_t* header = block + kHeaderBytesPerChannel * c;
    // The header sample is frame 0 exactly; nibble n yields frame n + 1, stored interleaved at (n
    // + 1) * channels + c.
    LChannelState state{Load16(header), header[2]};
    out[c] = static_cast<int16_t>(state.predictor);
    for (int n = 0; n + 1 < frames; ++n) {
      const uint8_t byte = block[NibbleByte(n, c, channels)];
      state.Apply((n & 1) ? byte >> 4 : byte & 0x0F);
      out[static_cast<size_t>(n + 1) * channels + c] = static_cast<int16_t>(state.predictor);
    }
  }
  return frames;
}

void EncodeBlock(const int16_t* in, int frames, int channels, uint8_t stepIndex[2], uint8_t* block) {
  const int bytes = BlockBytesFor(frames, channels);
  // Zeroed because nibbles are ORed into their bytes.
  std::memset(block, 0, static_cast<size_t>(bytes));
  // This can exceed frames - 1 when the last group is only partly used; the clamp on frame below
  // then keeps coding the final input sample.
  const int nibbles = FramesInBlock(bytes, channels) - 1;
  for (int c = 0; c < channels; ++c) {
    uint8_t* header = block + kHeaderBytesPerChannel * c;
    // Clamping the carried index keeps table lookups in range. The exact first sample becomes both
    // the predictor and the header value.
    LChannelState state{in[c], std::min<int>(stepIndex[c], kMaxStepIndex)};
    Store16(header, state.predictor);
    header[2] = static_cast<uint8_t>(state.index);
    for (int n = 0; n < nibbles; ++n) {
      const int frame = std::min(n + 1, frames - 1);
      const int code = state.Encode(in[static_cast<size_t>(frame) * channels + c]);
      block[NibbleByte(n, c, channels)] |= static_cast<uint8_t>((n & 1) ? code << 4 : code);
    }
    // The final index seeds the next block, so the quantiser does not restart from its initial
    // step.
    stepIndex[c] = static_cast<uint8_t>(state.index);
  }
}

}  // namespace ima

namespace msadpcm {

namespace {

// Microsoft ADPCM delta adaptation, indexed by the unsigned nibble.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kMinDelta = 16;
// Deltas never come near this in coded audio; the bound keeps corrupt
// headers from overflowing the arithmetic.
constexpr int64_t kMaxDelta = int64_t{1} << 24;

struct LChannelState {
  int64_t first;   // coefficient of the previous sample
  int64_t second;  // of the one before
  int64_t delta;
  int sample1;  // previous sample
  int sample2;

  // Coefficients are 8.8 fixed point (256 is 1.0). With first 512 and second -256, the prediction
  // is 2*sample1 - sample2.
  [[nodiscard]] int64_t Predict() const { return (sample1 * first + sample2 * second) >> 8; }

  int Apply(int code) {
    // The nibble is a 4-bit two's-complement code (-8..7), while adaptation uses the raw nibble.
    // With delta 16, code 8 subtracts 128 and raises delta to 768*16>>8 = 48; code 0 gives 14,
    // which is clamped back to 16.
    const int signedCode = code >= 8 ? code - 16 : code;
    const int sample = Clamp16(Predict() + signedCode * delta);
    delta = std::clamp<int64_t>((kAdaptation[code] * delta) >> 8, kMinDelta, kMaxDelta);
    sample2 = sample1;
    sample1 = sample;
    return sample;
  }

  int Encode(int sample) {
    const int64_t error = sample - Predict();
    const int64_t half = delta / 2;
    // Rounds error/delta to the nearest code, adding half away from zero before the truncating
    // division. Error -20 with delta 16 gives -28/16 = -1, stored as nibble 15.
    int64_t q = (error >= 0 ? error + half : error - half) / delta;
    q = std::clamp<int64_t>(q, -8, 7);
    const int code = static_cast<int>(q & 0x0F);
    Apply(code);
    return code;
  }
};

// Nibble k (0-based after the header) sits in byte header + k/2, high first.
constexpr int NibbleByte(int k, int channels) { return kHeaderBytesPerChannel * channels + (k >> 1); }

}  // namespace

int FramesInBlock(int blockBytes, int channels) {
  const int header = kHeaderBytesPerChannel * channels;
  if (channels < 1 || blockBytes < header) return 0;
  // Every nibble codes a frame beyond the two header samples. A 256-byte mono block holds 2 +
  // 249*2 = 500 frames; a 512-byte stereo block holds 2 + 498 = 500.
  return 2 + (blockBytes - header) * 2 / channels;
}

int BlockBytesFor(int frames, int channels) {
  const int nibbles = std::max(frames - 2, 0) * channels;
  // The inverse: 500 mono frames need 7 + 498/2 = 256 bytes, and an odd nibble count rounds up one
  // byte.
  return kHeaderBytesPerChannel * channels + (nibbles + 1) / 2;
}

int DecodeBlock(const uint8_t* block, int blockBytes, int channels, int maxFrames, const LCoefficients& table,
                int16_t* out) {
  const int frames = std::min(FramesInBlock(blockBytes, channels), maxFrames);
  if (frames <= 0) return 0;
  LChannelState states[2];
  // Only two channel states exist, so other channel counts are reported as corrupt.
  if (channels > 2) return -1;
  for (int c = 0; c < channels; ++c) {
    const int predictor = block[c];
    if (predictor >= table.count) return -1;
    // A stored delta below kMinDelta, including a negative one, is raised to kMinDelta.
    states[c] = {table.first[predictor], table.second[predictor], std::max<int64_t>(Load16(block + channels + 2 * c), kMinDelta),
                 Load16(block + 3 * channels + 2 * c), Load16(block + 5 * channels + 2 * c)};
    // The older header sample is frame 0 and the newer one is frame 1.
    out[c] = static_cast<int16_t>(states[c].sample2);
    if (frames > 1) out[channels + c] = static_cast<int16_t>(states[c].sample1);
  }
  const int nibbles = (frames - 2) * channels;
  for (int k = 0; k < nibbles; ++k) {
    const uint8_t byte = block[NibbleByte(k, channels)];
    // Nibbles alternate channels, so k % channels picks the state and 2 * channels + k is already
    // the interleaved output slot.
    const int c = k % channels;
    out[2 * channels + k] = static_cast<int16_t>(states[c].Apply((k & 1) ? byte & 0x0F : byte >> 4));
  }
  return frames;
}

namespace {

// The squared error of coding `count` samples of one channel (stride
// `channels`) from `state`; stops early once `limit` is passed.
int64_t TrialError(const int16_t* in, int count, int channels, LChannelState state, int64_t limit) {
  int64_t total = 0;
  // state is a copy, so trials leave the caller's state alone. Once total passes limit the loop
  // stops, and that sum already fails EncodeBlock's strict comparison.
  for (int i = 0; i < count && total <= limit; ++i) {
    const int sample = in[static_cast<size_t>(i) * channels];
    state.Encode(sample);
    // The error is measured against the reconstructed sample, which is what a decoder outputs.
    const int64_t error = sample - state.sample1;
    total += error * error;
  }
  return total;
}

}  // namespace

void EncodeBlock(const int16_t* in, int frames, int channels, uint8_t* block) {
  const int bytes = BlockBytesFor(frames, channels);
  std::memset(block, 0, static_cast<size_t>(bytes));
  const LCoefficients standard;
  const int coded = std::max(frames - 2, 0);
  for (int c = 0; c < channels; ++c) {
    const int sample2 = in[c];
    // With a single frame, both header samples are that frame.
    const int sample1 = frames > 1 ? in[channels + c] : sample2;
    const int16_t* rest = in + 2 * channels + c;
    int bestPredictor = 0;
    int64_t bestError = INT64_MAX;
    LChannelState best{};
    // Each standard predictor is trial-coded on the whole channel. The least squared error wins,
    // and ties keep the lower index.
    for (int p = 0; p < kStandardCoefficientCount; ++p) {
      LChannelState state{standard.first[p], standard.second[p], kMinDelta, sample1, sample2};
      // Start the delta near the first prediction errors, so the block does
      // not spend its first samples adapting.
      int64_t spread = 0;
      const int look = std::min(coded, 4);
      for (int i = 0; i < look; ++i) {
        // All errors are taken against one prediction from the two header samples, because the
        // state is not advanced here.
        const int64_t e = rest[static_cast<size_t>(i) * channels] - state.Predict();
        spread += e < 0 ? -e : e;
      }
      // A quarter of the mean absolute error: errors 100, -80, 60 and -40 give 280 / 16 = 17. The
      // upper bound keeps delta within the 16-bit header field.
      if (look > 0) state.delta = std::clamp<int64_t>(spread / (4 * look), kMinDelta, 32767);
      const int64_t error = TrialError(rest, coded, channels, state, bestError);
      if (error < bestError) {
        bestError = error;
        bestPredictor = p;
        // The starting state is kept, not the state after the trial, so the final encode below
        // repeats the winning trial exactly.
        best = state;
      }
    }
    block[c] = static_cast<uint8_t>(bestPredictor);
    Store16(block + channels + 2 * c, static_cast<int>(best.delta));
    Store16(block + 3 * channels + 2 * c, sample1);
    Store16(block + 5 * channels + 2 * c, sample2);
    for (int i = 0; i < coded; ++i) {
      const int code = best.Encode(rest[static_cast<size_t>(i) * channels]);
      const int k = i * channels + c;
      // Even k takes the high nibble, matching DecodeBlock.
      block[NibbleByte(k, channels)] |= static_cast<uint8_t>((k & 1) ? code : code << 4);
    }
  }
}

}  // namespace msadpcm

}  // namespace aurivo
