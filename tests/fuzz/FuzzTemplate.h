// The one shape of every libFuzzer harness here: the fuzzer's bytes become an
// LMemoryByteSource (borrowed, not copied) handed to a parse function.
//
//   AURIVO_FUZZ_BYTES([](std::unique_ptr<aurivo::LByteSource> bytes) {
//     aurivo::LSoundSourceRef source = aurivo::OpenWavSource(std::move(bytes));
//     aurivo::fuzz::ExerciseSource(*source, {0, 3, 4, 5, 7});
//   })
//
// Checks abort with a message (a finding), whatever the build type.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "codecs/ByteSource.h"
#include "engine/SoundSource.h"

#define AURIVO_FUZZ_CHECK(condition)                                                             \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                              \
    }                                                                                            \
  } while (0)

namespace aurivo::fuzz {

inline std::unique_ptr<LByteSource> BytesOf(const uint8_t* data, size_t size) {
  return std::make_unique<LMemoryByteSource>(std::span<const uint8_t>(data, size));
}

template <class Parse>
int RunBytes(const uint8_t* data, size_t size, Parse&& parse) {
  parse(BytesOf(data, size));
  return 0;
}

// Drives a source through the contract every source keeps: its flag code is
// one of `allowedFlags`; an error source delivers silence; Read fills exactly
// the frames asked (ASan watches the bounds); Position never passes End and
// moves by at most the frames read; seeks land inside 0..End. Reads at most
// `maxFrames` frames so that long (or endless) sources stay cheap.
inline void ExerciseSource(LSoundSource& source, std::initializer_list<uint8_t> allowedFlags,
                           int64_t maxFrames = int64_t{1} << 20) {
  const uint8_t flags = source.Flags();
  AURIVO_FUZZ_CHECK(std::find(allowedFlags.begin(), allowedFlags.end(), flags) != allowedFlags.end());
  const int channels = source.Channels();
  AURIVO_FUZZ_CHECK(channels >= 1 && channels <= 255);
  AURIVO_FUZZ_CHECK(source.SampleRate() > 0);

  constexpr int32_t kBlock = 1021;  // odd, so blocks straddle any internal buffer size
  std::vector<float> block(static_cast<size_t>(kBlock) * channels);
  for (int64_t read = 0; read < maxFrames; read += kBlock) {
    const int64_t before = source.Position();
    source.Read(block.data(), kBlock);
    const int64_t after = source.Position();
    AURIVO_FUZZ_CHECK(after >= before && after - before <= kBlock);
    AURIVO_FUZZ_CHECK(after <= source.End());
    if (flags != kSourceOk) {
      for (float v : block) AURIVO_FUZZ_CHECK(v == 0.0f);
      return;  // an error source is silent for ever
    }
    if (after == before) break;
  }

  const int64_t end = source.End();
  AURIVO_FUZZ_CHECK(end >= 0);
  for (int64_t target : {int64_t{0}, end / 2, end, end + 1, int64_t{-1}}) {
    source.Seek(target);
    const int64_t at = source.Position();
    AURIVO_FUZZ_CHECK(at >= 0 && at <= source.End());
    source.Read(block.data(), std::min<int32_t>(kBlock, 64));
  }
}

}  // namespace aurivo::fuzz

// Defines the libFuzzer entry point around a parse callable taking
// std::unique_ptr<aurivo::LByteSource>.
#define AURIVO_FUZZ_BYTES(...)                                               \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    return ::aurivo::fuzz::RunBytes(data, size, __VA_ARGS__);                 \
  }
