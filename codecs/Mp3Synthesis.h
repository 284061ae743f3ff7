// Polyphase synthesis filter bank of MPEG audio (ISO/IEC 11172-3, 2.4.3.2.2
// and Annex A figure A.2): 32 subband samples in, 32 PCM samples out per time
// slot, a granule of 18 slots at a time. The matrixing runs as a 32-point
// cosine transform whose 64 outputs follow from its symmetries, so only the
// transform's 32 values per slot are kept; both the transform and the
// windowing run on vectors across time slots (AVX2 with FMA when the CPU has
// it, else SSE2; a portable loop off x86-64). Per channel; allocation-free.
#pragma once

#include <cstdint>

namespace aurivo {

// Floats per subband row of a granule's input: 18 time slots, then padding
// that must stay zero.
inline constexpr int kMp3SynthRow = 24;

enum class Mp3SimdLevel : uint8_t { Baseline, Avx2 };

// The instruction set the filter banks use: the best the CPU has, unless a
// test asked for less. Setting a level the CPU lacks fails and changes nothing.
[[nodiscard]] Mp3SimdLevel Mp3ActiveSimdLevel();
bool Mp3UseSimdLevel(Mp3SimdLevel level);

// The hybrid filter bank's long-block IMDCT for subbands [begin, end) of a
// granule (`xr` holds 18 lines per subband, after alias reduction): windowed
// for the block type (2: the long window of a mixed block's low subbands),
// overlapped with the last granule's second half, odd slots of odd subbands
// negated; `out` gets 18 time slots per subband, `overlap` the second half.
void Mp3ImdctLong(int blockType, const float* xr, float (*overlap)[18], float (*out)[kMp3SynthRow], int begin,
                  int end);

class LMp3Synthesis {
public:
  LMp3Synthesis();
  void Reset();
  // One granule: `subbands` holds 32 rows of kMp3SynthRow floats (18 time
  // slots each, the padding zero); `out` receives the 576 samples in time
  // order, 32-bit integers with 2^19 as full scale, `stride` values apart.
  void Granule(const float* subbands, int32_t* out, int stride);

private:
  // The transform's 32 values over time: per value a row of 16 past slots,
  // the granule's 18 slots and padding.
  alignas(32) float history_[32 * 48];
};

}  // namespace aurivo
