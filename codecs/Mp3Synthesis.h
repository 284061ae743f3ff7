// Polyphase synthesis filter bank of MPEG audio (ISO/IEC 11172-3, 2.4.3.2.2
// and Annex A figure A.2): 32 subband samples in, 32 PCM samples out per time
// slot. The matrixing runs as a 32-point cosine transform whose 64 outputs
// follow from its symmetries; matrixing and windowing use 4-wide vector
// arithmetic (SSE2 on x86-64, a portable loop elsewhere). Per channel; one
// object keeps the 1024-value V history. Allocation-free.
#pragma once

#include <cstdint>

namespace aurivo {

class LMp3Synthesis {
public:
  LMp3Synthesis();
  void Reset();
  // One time slot: `subbands` holds 32 values, `out` receives 32 samples at
  // full scale ±1.0 (written with `stride` floats between samples).
  void Slot(const float* subbands, float* out, int stride);

private:
  alignas(16) float v_[2048];  // V written twice, 1024 apart, so reads never wrap
  int offset_ = 0;
};

}  // namespace aurivo
