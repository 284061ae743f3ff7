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
// Samples go to the file at the offset their frame number gives (pwrite). A
// short write (a full disk) ends the recording: nothing more is written, and
// the header states the whole frames that are on disk.
class LWavPcmWriter final : public LSoundSink {
public:
  LWavPcmWriter(const std::string& path, const LWaveFormat& requested, uint16_t tag, LSampleFormat sampleFormat,
                uint64_t maxDataBytes)
      : LSoundSink(static_cast<int32_t>(std::min<uint32_t>(requested.sampleRate, std::numeric_limits<int32_t>::max())),
                   requested.channels > wav::kMaxChannels ? 0 : requested.channels),
        path_(path),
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

    if (!CreateWavFile(file_, path_, header_)) {
      SetFailed();
      return;
    }
    buffer_.resize(static_cast<size_t>(kWavWriterBlockFrames) * static_cast<size_t>(blockAlign_));
  }

  ~LWavPcmWriter() override {
    (void)CloseWavFile(file_, path_, header_, static_cast<uint32_t>(StoredFrames() * blockAlign_), Failed());
  }

  void Write(const float* frames, int32_t frameCount) override {
    if (!frames || frameCount <= 0 || !file_.IsOpen() || shortWrite_) return;
    for (int32_t done = 0; done < frameCount;) {
      const int32_t piece = std::min(frameCount - done, kWavWriterBlockFrames);
      const int64_t room = std::max<int64_t>(0, maxFrames_ - framesWritten_);
      const int64_t stored = std::min<int64_t>(piece, room);
      if (stored > 0) {
        const size_t samples = static_cast<size_t>(stored) * channels_;
        FromFloat(sampleFormat_, frames + static_cast<size_t>(done) * channels_, buffer_.data(), samples);
        const size_t bytes = static_cast<size_t>(stored) * static_cast<size_t>(blockAlign_);
        const size_t written = file_.WriteAt(DataOffset(framesWritten_), buffer_.data(), bytes);
        if (written != bytes) {
          // A full disk: the file keeps the whole frames that reached it and
          // its header will say exactly that; later frames would leave a gap.
          framesWritten_ += static_cast<int64_t>(written / static_cast<size_t>(blockAlign_));
          shortWrite_ = true;
          SetFailed();
          return;
        }
      }
      if (stored < piece) SetFailed();  // a RIFF header cannot state more data
      framesWritten_ += piece;
      done += piece;
    }
  }

  void Truncate(int64_t frame) override {
    if (!file_.IsOpen() || shortWrite_ || frame > framesWritten_) return;
    framesWritten_ = std::max<int64_t>(frame, 0);
    if (!file_.Truncate(DataOffset(StoredFrames()))) SetFailed();
  }

private:
  [[nodiscard]] int64_t StoredFrames() const { return std::min(framesWritten_, maxFrames_); }
  [[nodiscard]] uint64_t DataOffset(int64_t frame) const {
    return wav::kPcmHeaderBytes + static_cast<uint64_t>(frame) * static_cast<uint64_t>(blockAlign_);
  }

  std::string path_;
  LFile file_;
  bool shortWrite_ = false;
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
