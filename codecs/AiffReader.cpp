/*
 * Reads AIFF and AIFC files as float frames. Open runs once, from the constructor. It checks the
 * FORM header, walks the chunks for COMM and SSND, turns the 80-bit extended rate into an integer,
 * and lets ChooseReader pick the conversion from the compression type and sample size. It then
 * sets dataStart_, frameBytes_ and length_ from SSND. Read seeks to the current frame, pulls whole
 * frames through a 64 KiB buffer, converts them with Convert and pads the rest with silence. A
 * failed Open is kept in flags_ and leaves the source silent.
 */
#include "codecs/AiffReader.h"

#include <algorithm>
#include <cstring>

#include "codecs/AiffTypes.h"
#include "codecs/G711.h"

namespace aurivo {

using namespace aiff;

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr float kScale8 = 0.007874016f;  // 1 / 127, as for 8-bit samples

inline uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline bool Is(const uint8_t* p, const char (&id)[4]) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

uint32_t ExtendedToRate(const uint8_t* bytes) {
  // IEEE 754 extended: sign and 15-bit exponent (bias 16383), then a 64-bit
  // mantissa with an explicit integer bit. The top 32 mantissa bits give the
  // whole part with a shift; the last bit shifted out rounds.
  const uint32_t signAndExponent = Be16(bytes);
  // Negative rates, rates below 1 (exponent < 0) and rates of 2^31 or more return 0, which Open
  // rejects.
  if (signAndExponent & 0x8000) return 0;
  const int exponent = static_cast<int>(signAndExponent & 0x7FFF) - kExtendedBias;
  if (exponent < 0 || exponent > 30) return 0;
  const uint32_t mantissa = Be32(bytes + 2);
  const int shift = 31 - exponent;
  // For 44100 the unbiased exponent is 15 and the top mantissa word is 44100 << 16. A shift of 16
  // gives 44100, and the rounding bit is 0.
  const uint64_t rate = (uint64_t{mantissa} >> shift) + ((mantissa >> (shift - 1)) & 1);
  // Rounding up can reach 2^31; that case is caught here.
  return rate > 0x7FFFFFFF ? 0 : static_cast<uint32_t>(rate);
}

// On failure the source reports 11025 Hz mono with no frames, so Read yields only silence while
// flags_ holds the reason.
LAiffSource::LAiffSource(std::unique_ptr<LByteSource> input) : LSoundSource(11025, 1), input_(std::move(input)) {
  flags_ = Open();
  if (flags_ != kSourceOk) {
    sampleRate_ = 11025;
    channels_ = 1;
    length_ = 0;
  }
}

uint8_t LAiffSource::Open() {
  if (!input_) return kSourceCannotOpen;
  uint8_t header[kFileHeaderBytes];
  if (!input_->ReadExact(header, sizeof header)) return kSourceInvalid;
  // The FORM type decides whether COMM carries a compression type.
  aifc_ = Is(header + 8, kAifcType);
  if (!Is(header, kFormId) || !(aifc_ || Is(header + 8, kAiffType))) return kSourceInvalid;

  // Walk the chunks once for COMM and SSND, in whichever order they come.
  const uint64_t fileSize = input_->Size();
  uint8_t common[kMaxAifcCommonBytes];
  uint32_t commonBytes = 0, soundSize = 0;
  uint64_t soundBody = 0;
  bool haveCommon = false, haveSound = false;
  // A single pass finds both chunks in any order. It stops once both are found, at the file's
  // size, or on a failed seek or read.
  for (uint64_t at = kFileHeaderBytes; at + kChunkHeaderBytes <= fileSize && !(haveCommon && haveSound);) {
    uint8_t chunk[kChunkHeaderBytes];
    if (!input_->Seek(at) || !input_->ReadExact(chunk, sizeof chunk)) break;
    const uint32_t size = Be32(chunk + 4);
    if (size > 0x7FFFFFFF) break;  // a negative size as a signed field: no further chunks
    const uint64_t body = at + kChunkHeaderBytes;
    if (!haveCommon && Is(chunk, kCommonId)) {
      // An AIFC COMM larger than the local buffer is rejected. A plain AIFF one is read only up to
      // kCommonBytes. A COMM shorter than kCommonBytes fails either way.
      if (aifc_ && size > kMaxAifcCommonBytes) return kSourceInvalid;
      commonBytes = aifc_ ? size : std::min(size, kCommonBytes);
      if (commonBytes < kCommonBytes || !input_->ReadExact(common, commonBytes)) return kSourceInvalid;
      haveCommon = true;
    } else if (!haveSound && Is(chunk, kSoundDataId)) {
      // Only the place and size of SSND are noted here; its header is read after COMM has fixed
      // the format.
      soundBody = body;
      soundSize = size;
      haveSound = true;
    }
    // Chunk bodies are padded to an even length, so an odd size skips one extra byte.
    at = body + size + (size & 1);
  }
  if (!haveCommon || !haveSound) return kSourceInvalid;

  // Length comes from the SSND size below; COMM supplies only the channels, the sample size and
  // the rate.
  const uint32_t channels = Be16(common);
  const uint32_t sampleBits = Be16(common + 6);
  const uint32_t rate = ExtendedToRate(common + 8);
  if (channels == 0 || rate == 0) return kSourceInvalid;
  // channels_ is a uint8_t.
  if (channels > 255) return kSourceUnsupported;
  // AIFF, and an AIFC COMM too short to hold the compression type, read as uncompressed
  // big-endian.
  const uint8_t* compression = aifc_ && commonBytes >= kAifcCommonBytes ? common + 18
                                                                         : reinterpret_cast<const uint8_t*>(kNone);
  if (uint8_t flags = ChooseReader(compression, sampleBits); flags != kSourceOk) return flags;

  uint8_t sound[kSoundDataHeaderBytes];
  if (!input_->Seek(soundBody) || !input_->ReadExact(sound, sizeof sound)) return kSourceInvalid;
  const uint32_t offset = Be32(sound);
  dataStart_ = soundBody + kSoundDataHeaderBytes + offset;
  // The samples: the chunk less its header and leading offset, and no more
  // than the file holds (a file cut short, or still being written).
  uint64_t dataBytes = soundSize > kSoundDataHeaderBytes ? soundSize - kSoundDataHeaderBytes : 0;
  dataBytes = dataBytes > offset ? dataBytes - offset : 0;
  dataBytes = std::min<uint64_t>(dataBytes, fileSize > dataStart_ ? fileSize - dataStart_ : 0);

  // 8-bit, A-law and µ-law samples each take one byte.
  const uint32_t sampleBytes = encoding_ == Encoding::kPcm ? static_cast<uint32_t>(BytesPerSample(format_)) : 1;
  frameBytes_ = channels * sampleBytes;
  // Integer division drops a trailing partial frame: 1001 bytes of 16-bit stereo (4-byte frames)
  // give 250 frames.
  length_ = static_cast<int64_t>(dataBytes / frameBytes_);
  sampleRate_ = static_cast<int32_t>(rate);
  channels_ = static_cast<uint8_t>(channels);
  // The buffer holds whole frames only; 6-byte frames (24-bit stereo) round 65536 down to 65532
  // bytes.
  buffer_.assign(kBufferBytes / frameBytes_ * frameBytes_, 0);
  return kSourceOk;
}

uint8_t LAiffSource::ChooseReader(const uint8_t* compression, uint32_t sampleBits) {
  // none and twos mean big-endian, sowt little-endian. 8-bit samples take the signed-byte path for
  // either one.
  const bool bigEndian = Is(compression, kNone) || Is(compression, kTwos);
  if (bigEndian || Is(compression, kSowt)) {
    encoding_ = Encoding::kPcm;
    switch (sampleBits) {
      case 8: encoding_ = Encoding::kSigned8; break;
      case 16: format_ = bigEndian ? LSampleFormat::kS16BE : LSampleFormat::kS16; break;
      case 24: format_ = bigEndian ? LSampleFormat::kS24BE : LSampleFormat::kS24; break;
      case 32: format_ = bigEndian ? LSampleFormat::kS32BE : LSampleFormat::kS32; break;
      default: return kSourceRejectedCodec;
    }
  } else if (Is(compression, kFl32Upper) || Is(compression, kFl32)) {
    format_ = LSampleFormat::kF32BE;
  } else if (Is(compression, kFl64Upper) || Is(compression, kFl64)) {
    format_ = LSampleFormat::kF64BE;
  } else if (Is(compression, kAlawUpper) || Is(compression, kAlaw)) {
    encoding_ = Encoding::kAlaw;
  } else if (Is(compression, kUlawUpper) || Is(compression, kUlaw)) {
    encoding_ = Encoding::kMulaw;
  } else {
    return kSourceRejectedCodec;
  }
  return kSourceOk;
}

void LAiffSource::Convert(const uint8_t* in, float* out, size_t samples) const {
  switch (encoding_) {
    case Encoding::kPcm: ToFloat(format_, in, out, samples); break;
    case Encoding::kSigned8:
      // With this scale, -128 maps slightly below -1.0 (about -1.008).
      for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(static_cast<int8_t>(in[i])) * kScale8;
      break;
    case Encoding::kAlaw:
      for (size_t i = 0; i < samples; ++i) out[i] = AlawToFloat(in[i]);
      break;
    case Encoding::kMulaw:
      for (size_t i = 0; i < samples; ++i) out[i] = MulawToFloat(in[i]);
      break;
  }
}

void LAiffSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  int64_t remaining = frameCount;
  if (flags_ == kSourceOk && position_ < length_) {
    const uint64_t want = dataStart_ + static_cast<uint64_t>(position_) * frameBytes_;
    // Sequential reads skip the seek. A short read that ended mid-frame leaves Tell off the frame
    // boundary, so the next call seeks back to it.
    const bool placed = input_->Tell() == want || input_->Seek(want);
    const int64_t bufferFrames = static_cast<int64_t>(buffer_.size() / frameBytes_);
    while (placed && remaining > 0 && position_ < length_) {
      const int64_t take = std::min({remaining, length_ - position_, bufferFrames});
      const size_t got = input_->Read(buffer_.data(), static_cast<size_t>(take) * frameBytes_) / frameBytes_;
      if (got == 0) break;
      Convert(buffer_.data(), out, got * channels_);
      out += got * channels_;
      position_ += static_cast<int64_t>(got);
      remaining -= static_cast<int64_t>(got);
      // A short read means the file ends sooner than length_ says; the rest becomes silence.
      if (static_cast<int64_t>(got) < take) break;
    }
  }
  if (remaining > 0) {
    // Frames past the data, or not read, are silence. position_ still counts them, so the position
    // can pass length_.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(remaining) * channels_);
    position_ += remaining;
  }
}

LSoundSourceRef OpenAiffSource(std::unique_ptr<LByteSource> input) {
  // A failed open still returns a source; its flags carry the reason.
  return LSoundSourceRef(new LAiffSource(std::move(input)));
}

}  // namespace aurivo
