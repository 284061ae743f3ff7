#include "codecs/WavReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "codecs/FileByteSource.h"
#include "codecs/G711.h"
#include "codecs/WavCodecHooks.h"
#include "engine/SampleConvert.h"

namespace aurivo {

using namespace wav;

namespace {

// Fills `format` from a fmt chunk body of `size` bytes (16..8192).
void ReadFormatRecord(const uint8_t* body, uint32_t size, LWaveFormat* format) {
  constexpr size_t kTag = kFormatTagOffset - kFmtBodyOffset;
  constexpr size_t kExtraSize = kExtraSizeOffset - kFmtBodyOffset;
  constexpr size_t kExtraBytes = kExtraBytesOffset - kFmtBodyOffset;
  *format = LWaveFormat{};
  format->formatTag = Load16(body + kTag);
  format->channels = Load16(body + (kChannelsOffset - kFmtBodyOffset));
  format->sampleRate = Load32(body + (kSampleRateOffset - kFmtBodyOffset));
  format->avgBytesPerSec = Load32(body + (kAvgBytesOffset - kFmtBodyOffset));
  format->blockAlign = Load16(body + (kBlockAlignOffset - kFmtBodyOffset));
  format->bitsPerSample = Load16(body + (kBitsOffset - kFmtBodyOffset));
  format->extraSize = 0;
  if (size > kFmtSizeNoExtra) {
    // The stated extra size is trusted only as far as the chunk reaches.
    const size_t present = std::min<size_t>(size - kExtraBytes, kWaveFormatMaxExtraBytes);
    format->extraSize = static_cast<uint16_t>(std::min<size_t>(Load16(body + kExtraSize), present));
    std::memcpy(format->extra.data(), body + kExtraBytes, format->extraSize);
  }
  if (format->formatTag == kWaveFormatExtensible && format->extraSize >= kExtensibleMinExtra) {
    const uint16_t plain = format->EffectiveTag();
    if (plain != kWaveFormatExtensible) {
      format->formatTag = plain;
      format->extraSize = 0;
      format->extra.fill(0);
    }
  }
}

// Skips a chunk body of `size` bytes plus its pad byte; false past the end or
// when the padded size does not fit 32 bits.
bool SkipChunk(LByteSource& bytes, uint32_t size) {
  if (size == UINT32_MAX) return false;
  return bytes.Skip(uint64_t{size} + (size & 1u));
}

}  // namespace

uint8_t ParseWavHeader(LByteSource& bytes, LWavLayout* layout) {
  // The RIFF preamble, possibly after foreign chunks at the start of the file.
  uint8_t preamble[kRiffPreambleBytes];
  for (;;) {
    if (!bytes.ReadExact(preamble, sizeof preamble)) return kSourceInvalid;
    if (Load32(preamble) == kRiffId && Load32(preamble + kWaveIdOffset) == kWaveId) {
      layout->riffSize = Load32(preamble + kRiffSizeOffset);
      break;
    }
    // Not RIFF: the middle field is a chunk size, of which 4 bytes were read.
    const uint32_t size = (Load32(preamble + kRiffSizeOffset) + 1u) & ~1u;  // 0xFFFFFFFF wraps to 0: stop
    if (size == 4 || size < 3) return kSourceInvalid;
    if (!bytes.Skip(size - 4)) return kSourceInvalid;
  }

  bool haveFormat = false;
  LWaveFormat format;
  for (;;) {
    uint8_t chunk[kChunkHeaderBytes];
    if (!bytes.ReadExact(chunk, sizeof chunk)) return kSourceInvalid;
    const uint32_t id = Load32(chunk);
    const uint32_t size = Load32(chunk + 4);
    if (!haveFormat && id == kFmtId) {
      if (size < kMinFmtSize || size > kMaxFmtSize) return kSourceInvalid;
      std::array<uint8_t, kMaxFmtSize> body;
      if (!bytes.ReadExact(body.data(), size)) return kSourceInvalid;
      if ((size & 1u) && !bytes.Skip(1)) return kSourceInvalid;  // RIFF pad byte
      ReadFormatRecord(body.data(), size, &format);
      haveFormat = true;
      continue;
    }
    if (haveFormat && id == kDataId) {
      if (format.channels < kMinChannels || format.channels > kMaxChannels || format.sampleRate < kMinSampleRate ||
          format.sampleRate > kMaxSampleRate)
        return kSourceInvalid;
      layout->format = format;
      layout->dataOffset = bytes.Tell();
      layout->dataSize = size;
      return kSourceOk;
    }
    if (!SkipChunk(bytes, size)) return kSourceInvalid;
  }
}

namespace {

enum class LWavSourceKind : uint8_t { kPcm8, kPcm16, kPcm24, kPcm32, kFloat32, kFloat64, kAlaw, kMulaw };

struct KindInfo {
  std::string_view name;
  LSampleFormat sampleFormat;  // unused for the G.711 kinds
  uint32_t bytesPerSample;
};

constexpr KindInfo kKinds[] = {
    {"wav-pcm8", LSampleFormat::kU8, 1},      {"wav-pcm16", LSampleFormat::kS16, 2},
    {"wav-pcm24", LSampleFormat::kS24, 3},    {"wav-pcm32", LSampleFormat::kS32, 4},
    {"wav-float32", LSampleFormat::kF32, 4},  {"wav-float64", LSampleFormat::kF64, 8},
    {"wav-alaw", LSampleFormat::kU8, 1},      {"wav-mulaw", LSampleFormat::kU8, 1},
};

constexpr const KindInfo& Info(LWavSourceKind kind) { return kKinds[static_cast<size_t>(kind)]; }

// G.711 codes to float through the 16-bit scale every integer source uses.
template <int16_t (*Expand)(uint8_t)>
constexpr std::array<float, 256> MakeG711Table() {
  std::array<float, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = Expand(static_cast<uint8_t>(code)) * 3.0518509e-5f;
  return table;
}
constexpr std::array<float, 256> kAlawTable = MakeG711Table<AlawToLinear>();
constexpr std::array<float, 256> kMulawTable = MakeG711Table<MulawToLinear>();

// Raw bytes read per step; a frame is at most 255 × 8 bytes.
constexpr size_t kReadBufferBytes = 32768;

class LWavSource final : public LSoundSource {
public:
  LWavSource(std::unique_ptr<LByteSource> bytes, const LWavLayout& layout, LWavSourceKind kind)
      : LSoundSource(static_cast<int32_t>(layout.format.sampleRate), layout.format.channels),
        bytes_(std::move(bytes)),
        kind_(kind),
        dataOffset_(layout.dataOffset),
        frameBytes_(Info(kind).bytesPerSample * layout.format.channels),
        openEnded_(layout.OpenEnded()),
        buffer_(kReadBufferBytes),
        chunkFrames_(static_cast<int32_t>(kReadBufferBytes / frameBytes_)) {
    if (!openEnded_) length_ = std::min<int64_t>(layout.dataSize / frameBytes_, FramesOnDisk());
  }

  void Read(float* out, int32_t frameCount) override {
    if (!out || frameCount <= 0) return;
    const int64_t available = FramesAvailable();
    int32_t done = 0;
    while (done < frameCount && position_ < available) {
      if (position_ < bufferFirst_ || position_ >= bufferFirst_ + bufferFrames_) {
        // A closed file is read a whole buffer ahead: a player asks for a
        // few hundred frames at a time, and each read costs a system call.
        // A growing file gives only what is asked, as it stands now.
        const int64_t ahead = openEnded_ ? frameCount - done : chunkFrames_;
        const int32_t want = static_cast<int32_t>(std::min<int64_t>({ahead, chunkFrames_, available - position_}));
        const uint64_t offset = dataOffset_ + static_cast<uint64_t>(position_) * frameBytes_;
        bufferFirst_ = position_;
        bufferFrames_ = 0;
        if (bytes_->Tell() != offset && !bytes_->Seek(offset)) break;
        // Whole frames only: a torn final frame stays unread until it is complete.
        bufferFrames_ = static_cast<int32_t>(bytes_->Read(buffer_.data(), size_t{frameBytes_} * want) / frameBytes_);
        if (bufferFrames_ == 0) break;
      }
      const int64_t skip = position_ - bufferFirst_;
      const int32_t frames = static_cast<int32_t>(std::min<int64_t>(frameCount - done, bufferFrames_ - skip));
      Decode(buffer_.data() + static_cast<size_t>(skip) * frameBytes_, out + static_cast<size_t>(done) * channels_,
             static_cast<size_t>(frames) * channels_);
      done += frames;
      position_ += frames;
    }
    std::fill(out + static_cast<size_t>(done) * channels_, out + static_cast<size_t>(frameCount) * channels_, 0.0f);
  }

  int64_t Position() override { return position_; }
  int64_t End() override { return std::max(position_, FramesAvailable()); }
  void Seek(int64_t frame) override { position_ = std::clamp<int64_t>(frame, 0, FramesAvailable()); }

  [[nodiscard]] LWavSourceKind Kind() const { return kind_; }

private:
  [[nodiscard]] int64_t FramesOnDisk() {
    const uint64_t size = bytes_->Size();
    return size > dataOffset_ ? static_cast<int64_t>((size - dataOffset_) / frameBytes_) : 0;
  }

  // Frames readable now. An open-ended file is followed as it grows until its
  // writer states the real data size.
  int64_t FramesAvailable() {
    if (!openEnded_) return length_;
    uint8_t stated[4];
    const uint64_t sizeField = dataOffset_ - 4;
    if (bytes_->Seek(sizeField) && bytes_->ReadExact(stated, sizeof stated) && Load32(stated) < kOpenEndedDataSize) {
      openEnded_ = false;
      length_ = std::min<int64_t>(Load32(stated) / frameBytes_, FramesOnDisk());
      return length_;
    }
    return FramesOnDisk();
  }

  void Decode(const uint8_t* in, float* out, size_t samples) const {
    switch (kind_) {
      case LWavSourceKind::kAlaw:
        for (size_t i = 0; i < samples; ++i) out[i] = kAlawTable[in[i]];
        break;
      case LWavSourceKind::kMulaw:
        for (size_t i = 0; i < samples; ++i) out[i] = kMulawTable[in[i]];
        break;
      default:
        ToFloat(Info(kind_).sampleFormat, in, out, samples);
        break;
    }
  }

  std::unique_ptr<LByteSource> bytes_;
  LWavSourceKind kind_;
  uint64_t dataOffset_;
  uint32_t frameBytes_;
  bool openEnded_;
  int64_t length_ = 0;
  int64_t position_ = 0;
  std::vector<uint8_t> buffer_;
  int32_t chunkFrames_;
  int64_t bufferFirst_ = 0;   // frame the buffer's bytes start at
  int32_t bufferFrames_ = 0;  // whole frames in it
};

// The decoder for a plain tag, or the flag code that refuses it (0: none of
// ours, ask the codec seam).
uint8_t ChooseKind(const LWaveFormat& format, LWavSourceKind* kind) {
  switch (format.formatTag) {
    case kWaveFormatPcm:
      // Wider integers than 32 bits would be misread as 32-bit samples, and
      // 0 bits states no sample size at all (read as 8-bit it is noise).
      if (format.bitsPerSample == 0 || format.bitsPerSample > 32) return kSourceUnsupported;
      switch (PcmBytesPerSample(format.bitsPerSample)) {
        case 1: *kind = LWavSourceKind::kPcm8; break;
        case 2: *kind = LWavSourceKind::kPcm16; break;
        case 3: *kind = LWavSourceKind::kPcm24; break;
        default: *kind = LWavSourceKind::kPcm32; break;
      }
      return kSourceOk;
    case kWaveFormatFloat:
      if (format.bitsPerSample == 32) *kind = LWavSourceKind::kFloat32;
      else if (format.bitsPerSample == 64) *kind = LWavSourceKind::kFloat64;
      else return kSourceUnsupported;
      return kSourceOk;
    case kWaveFormatAlaw:
      *kind = LWavSourceKind::kAlaw;
      return kSourceOk;
    case kWaveFormatMulaw:
      *kind = LWavSourceKind::kMulaw;
      return kSourceOk;
    default:
      return IsRejectedTag(format.formatTag) ? kSourceRejectedCodec : kSourceOk;
  }
}

}  // namespace

LSoundSourceRef OpenWavSource(std::unique_ptr<LByteSource> bytes) {
  if (!bytes) return MakeErrorSource(kSourceCannotOpen);
  LWavLayout layout;
  if (ParseWavHeader(*bytes, &layout) != kSourceOk) return MakeErrorSource(kSourceInvalid);
  constexpr auto kNone = static_cast<LWavSourceKind>(0xFF);
  LWavSourceKind kind = kNone;
  if (const uint8_t refused = ChooseKind(layout.format, &kind); refused != kSourceOk) return MakeErrorSource(refused);
  if (kind == kNone) return OpenWavCodecSource(std::move(bytes), layout);
  return MakeSource<LWavSource>(std::move(bytes), layout, kind);
}

LSoundSourceRef OpenWavSource(const std::string& path) {
  std::unique_ptr<LByteSource> bytes;
  if (!OpenFileByteSource(path, &bytes)) return MakeErrorSource(kSourceCannotOpen);
  return OpenWavSource(std::move(bytes));
}

std::string_view WavReaderName(const LSoundSource& source) {
  const auto* wav = dynamic_cast<const LWavSource*>(&source);
  return wav ? Info(wav->Kind()).name : std::string_view{};
}

}  // namespace aurivo
