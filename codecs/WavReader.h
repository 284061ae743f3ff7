// The WAV reader: opens a RIFF/WAVE file (or bytes) as a sound source.
//
// Sources decode PCM 8/16/24/32-bit, IEEE float 32/64-bit, A-law and µ-law
// themselves; other tags go to the codec seam (codecs/WavCodecHooks.h). An
// unusable file gives a silent error source whose Flags() say why:
// 3 not a usable WAV (bad or missing fmt/data chunks, channels outside
// 1..255, rate outside 1..196000), 4 cannot open the file, 5 unsupported
// sample format or codec (PCM of 0 or more than 32 bits per sample), 7
// refused codec.
//
// Source contract:
// - Read(out, n) fills n frames (channels() interleaved floats each); past the
//   frames on disk it fills silence. Position() counts frames delivered from
//   the file, so silence past the end does not move it: a reader following a
//   growing file resumes exactly where the data ran out.
// - End() is the length in frames: the data size ÷ frame size, limited to the
//   whole frames actually on disk. A file still being written (data size
//   0xFFFFFF01 or more) is open-ended: End() is the whole frames on disk now and
//   grows with the file; once the writer has stated the real size, that size
//   counts. A partial final frame is never delivered.
// - Seek(frame) is frame-accurate and clamped to 0..End().
// - Read, Seek, Position and End allocate nothing; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "codecs/ByteSource.h"
#include "codecs/WavTypes.h"
#include "engine/SoundSource.h"
#include "engine/WaveFormat.h"

namespace aurivo {

// The RIFF size a writer's provisional header states (see WavHeader.h).
inline constexpr uint32_t kWavStreamingRiffSize = 0xFFFFFFFF;

// Where a WAV file's samples are and what they are.
struct LWavLayout {
  // The fmt chunk. An extensible record whose sub-format is PCM, float, A-law,
  // µ-law or MS ADPCM carries that plain tag and no extra bytes; extra bytes
  // are limited to what the chunk really holds.
  LWaveFormat format;
  uint64_t dataOffset = 0;  // first sample byte
  uint32_t dataSize = 0;    // as stated in the data chunk header
  uint32_t riffSize = 0;    // as stated in the RIFF preamble

  [[nodiscard]] bool OpenEnded() const { return dataSize >= wav::kOpenEndedDataSize; }
  // The header still holds the sizes a writer leaves while it records (an
  // open-ended data size, or a RIFF size of 0xFFFFFFFF): the file is being
  // written, or its writer never finished it (a crash, a killed process).
  [[nodiscard]] bool StreamingSizes() const { return OpenEnded() || riffSize == kWavStreamingRiffSize; }
};

// Walks the chunks from the start of `bytes` to the first sample byte. On
// success returns kSourceOk, fills `layout` and leaves `bytes` at the data;
// otherwise returns kSourceInvalid.
[[nodiscard]] uint8_t ParseWavHeader(LByteSource& bytes, LWavLayout* layout);

LSoundSourceRef OpenWavSource(const std::string& path);
// The same over bytes the source takes over (tests, fuzzing, other containers).
LSoundSourceRef OpenWavSource(std::unique_ptr<LByteSource> bytes);

// Names the decoder behind a source from OpenWavSource: "wav-pcm8",
// "wav-pcm16", "wav-pcm24", "wav-pcm32", "wav-float32", "wav-float64",
// "wav-alaw", "wav-mulaw"; empty for any other source.
std::string_view WavReaderName(const LSoundSource& source);

}  // namespace aurivo
