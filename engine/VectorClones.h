// Marks a hot loop function to be compiled twice, for the baseline x86-64
// and for x86-64-v3 (AVX2, FMA), with the choice made once at load time.
// Elsewhere it expands to nothing.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(AURIVO_NO_CLONES)
#define AURIVO_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define AURIVO_VECTOR_CLONES
#endif
