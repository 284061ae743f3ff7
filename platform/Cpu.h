// What the processor offers beyond the baseline the program is built for.
#pragma once

namespace aurivo {

// Whether 256-bit vector code (AVX2) runs here; asked once.
[[nodiscard]] inline bool CpuHasAvx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace aurivo
