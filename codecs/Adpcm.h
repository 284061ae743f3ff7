// ADPCM block coding of 16-bit PCM for WAV files: IMA ADPCM (format tag 0x11)
// and Microsoft ADPCM (tag 2), as the IMA "Recommended Practices for
// Enhancing Digital Audio Compatibility in Multimedia Systems" (rev. 3.00)
// and Microsoft's "New Multimedia Data Types and Data Techniques" (rev. 3.0)
// describe their WAVE layouts.
//
// Samples are interleaved int16 frames. Every block is independent: its
// header restarts the predictor, so blocks decode alone (seeking) and a
// corrupt block does not spoil the next. A block may be short (the last one
// of a stream); the functions then code fewer frames. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aurivo {

// IMA ADPCM: per channel a 4-byte header (first sample, step index 0..88,
// reserved 0), then 4-byte groups per channel in turn, each 8 nibbles of
// that channel, low nibble first.
namespace ima {
inline constexpr int kHeaderBytesPerChannel = 4;
inline constexpr int kMaxStepIndex = 88;
// Frames a block of `blockBytes` holds (0 when not even the header fits).
int FramesInBlock(int blockBytes, int channels);
// Bytes of the smallest block holding `frames` frames.
int BlockBytesFor(int frames, int channels);
// Decodes one block of `blockBytes` into at most `maxFrames` frames; returns
// the frames produced, or -1 when a header is corrupt (step index > 88).
int DecodeBlock(const uint8_t* block, int blockBytes, int channels, int maxFrames, int16_t* out);
// Encodes `frames` (≥ 1) frames into BlockBytesFor(frames) bytes; a last
// group not filled by the input repeats its final sample. `stepIndex` holds
// the step index per channel, carried from block to block.
void EncodeBlock(const int16_t* in, int frames, int channels, uint8_t stepIndex[2], uint8_t* block);
}  // namespace ima

// Microsoft ADPCM: per channel a predictor index, then per channel the
// initial delta, then the second and then the first sample of the block
// (all 16-bit); nibbles follow, high nibble first, channels interleaved.
namespace msadpcm {
inline constexpr int kHeaderBytesPerChannel = 7;
inline constexpr int kStandardCoefficientCount = 7;
inline constexpr int kMaxCoefficients = 256;

struct LCoefficients {
  int count = kStandardCoefficientCount;
  int16_t first[kMaxCoefficients] = {256, 512, 0, 192, 240, 460, 392};
  int16_t second[kMaxCoefficients] = {0, -256, 0, 64, 0, -208, -232};
};

int FramesInBlock(int blockBytes, int channels);
int BlockBytesFor(int frames, int channels);
// As ima::DecodeBlock; -1 when a predictor index is outside the table.
int DecodeBlock(const uint8_t* block, int blockBytes, int channels, int maxFrames, const LCoefficients& table,
                int16_t* out);
// Encodes with the standard table, choosing per channel the predictor that
// codes the block with the least error.
// `frames` ≥ 1 (a single frame is coded as two equal ones).
void EncodeBlock(const int16_t* in, int frames, int channels, uint8_t* block);
}  // namespace msadpcm

}  // namespace aurivo
