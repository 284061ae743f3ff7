#include "codecs/WavWriter.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "codecs/WavCodecHooks.h"
#include "codecs/WavHeader.h"
#include "codecs/WavTypes.h"
#include "engine/SampleConvert.h"
#include "platform/File.h"

namespace aurivo {

namespace {

// The largest data chunk a finished header can state without reading as
// open-ended.
constexpr uint64_t kMaxDataBytes = wav::kOpenEndedDataSize - 1;
static_assert(kMaxDataBytes + wav::kRiffSizeBias <= UINT32_MAX);

LSampleFormat PcmSampleFormat(int bytesPerSample) {
  switch (bytesPerSample) {
    case 1: return LSampleFormat::kU8;
    case 2: return LSampleFormat::kS16;
    case 3: return LSampleFormat::kS24;
    default: return LSampleFormat::kS32;
  }
}

// The PCM and float writers: one class, told the stored sample format.
//
// Samples go to the file at the offset their frame number gives (pwrite), so a
// short write never shifts later frames out of alignment; the header always
// states the frames counted, and a reader clamps a length the disk lacks.
class LWavPcmWriter final : public LSoundSink {
public:
  LWavPcmWriter(const std::string& path, const LWaveFormat& requested, uint16_t tag, LSampleFormat sampleFormat,
                uint64_t maxDataBytes)
      : LSoundSink(static_cast<int32_t>(std::min<uint32_t>(requested.sampleRate, std::numeric_limits<int32_t>::max())),
                   requested.channels > wav::kMaxChannels ? 0 : requested.channels),
        sampleFormat_(sampleFormat),
        bytesPerSample_(static_cast<int>(BytesPerSample(sampleFormat))) {
    if (Failed() || requested.sampleRate == 0) {
      SetFailed();
      return;
    }
    blockAlign_ = bytesPerSample_ * channels_;
    maxFrames_ = static_cast<int64_t>(std::min(maxDataBytes, kMaxDataBytes) / static_cast<uint64_t>(blockAlign_));
    header_.formatTag = tag;
    header_.channels = channels_;
    header_.sampleRate = requested.sampleRate;
    header_.bitsPerSample = static_cast<uint16_t>(8 * bytesPerSample_);
    header_.blockAlign = static_cast<uint16_t>(blockAlign_);
    header_.avgBytesPerSec =
        static_cast<uint32_t>(uint64_t{channels_} * header_.bitsPerSample * requested.sampleRate / 8);
    header_.extraSize = 0;

    if (!file_.Open(path, LFileMode::kReadWriteCreate) ||
        !WriteWavHeader(file_, header_, wav::ProvisionalDataSize(0)) || !file_.Truncate(wav::kPcmHeaderBytes)) {
      file_.Close();
      SetFailed();
      return;
    }
    buffer_.resize(static_cast<size_t>(kWavWriterBlockFrames) * static_cast<size_t>(blockAlign_));
  }

  ~LWavPcmWriter() override {
    if (!file_.IsOpen()) return;
    (void)FinishWavFile(file_, header_, static_cast<uint32_t>(StoredFrames() * blockAlign_));
    file_.Close();
  }

  void Write(const float* frames, int32_t frameCount) override {
    if (!frames || frameCount <= 0 || !file_.IsOpen()) return;
    for (int32_t done = 0; done < frameCount;) {
      const int32_t piece = std::min(frameCount - done, kWavWriterBlockFrames);
      const int64_t room = std::max<int64_t>(0, maxFrames_ - framesWritten_);
      const int64_t stored = std::min<int64_t>(piece, room);
      if (stored > 0) {
        const size_t samples = static_cast<size_t>(stored) * channels_;
        FromFloat(sampleFormat_, frames + static_cast<size_t>(done) * channels_, buffer_.data(), samples);
        const size_t bytes = static_cast<size_t>(stored) * static_cast<size_t>(blockAlign_);
        if (file_.WriteAt(DataOffset(framesWritten_), buffer_.data(), bytes) != bytes) SetFailed();
      }
      if (stored < piece) SetFailed();  // a RIFF header cannot state more data
      framesWritten_ += piece;
      done += piece;
    }
  }

  void Truncate(int64_t frame) override {
    if (!file_.IsOpen() || frame > framesWritten_) return;
    framesWritten_ = std::max<int64_t>(frame, 0);
    if (!file_.Truncate(DataOffset(StoredFrames()))) SetFailed();
  }

private:
  [[nodiscard]] int64_t StoredFrames() const { return std::min(framesWritten_, maxFrames_); }
  [[nodiscard]] uint64_t DataOffset(int64_t frame) const {
    return wav::kPcmHeaderBytes + static_cast<uint64_t>(frame) * static_cast<uint64_t>(blockAlign_);
  }

  LFile file_;
  LSampleFormat sampleFormat_;
  int bytesPerSample_;
  int blockAlign_ = 0;
  int64_t maxFrames_ = 0;
  LWaveFormat header_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

LSoundSinkRef detail::CreateWavWriterWithLimit(const std::string& path, const LWaveFormat& format,
                                               uint64_t maxDataBytes) {
  // An extensible record with a PCM or float sub-format is written plainly.
  switch (format.EffectiveTag()) {
    case kWaveFormatPcm: {
      const int bytesPerSample = wav::PcmBytesPerSample(format.bitsPerSample);
      return MakeSink<LWavPcmWriter>(path, format, kWaveFormatPcm, PcmSampleFormat(bytesPerSample), maxDataBytes);
    }
    case kWaveFormatFloat:
      if (format.bitsPerSample == 32)
        return MakeSink<LWavPcmWriter>(path, format, kWaveFormatFloat, LSampleFormat::kF32, maxDataBytes);
      break;
    default:
      break;
  }
  return CreateWavCodecWriter(path, format);
}

LSoundSinkRef CreateWavWriter(const std::string& path, const LWaveFormat& format) {
  return detail::CreateWavWriterWithLimit(path, format, kMaxDataBytes);
}

}  // namespace aurivo
