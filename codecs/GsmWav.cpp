#include "codecs/GsmWav.h"

#include <algorithm>
#include <limits>

namespace aurivo {

void LGsmWavBlockEncoder::Emit(const float* samples) {
  encoder_.EncodeWavBlock(samples, block_.data());
  if (failed_) return;
  // The data chunk's size field is 32 bits: stop before it would overflow.
  if (dataBytes_ + kGsmWavBlockBytes > std::numeric_limits<uint32_t>::max() - 1 ||
      !output_.Append(block_.data(), block_.size())) {
    failed_ = true;
    return;
  }
  dataBytes_ += kGsmWavBlockBytes;
}

void LGsmWavBlockEncoder::Write(const float* samples, int64_t count) {
  if (!samples || count <= 0) return;
  if (pending_ > 0) {
    const int take = static_cast<int>(std::min<int64_t>(count, kGsmWavBlockSamples - pending_));
    std::copy(samples, samples + take, pendingSamples_.begin() + pending_);
    pending_ += take;
    samples += take;
    count -= take;
    if (pending_ < kGsmWavBlockSamples) return;
    Emit(pendingSamples_.data());
    pending_ = 0;
  }
  for (; count >= kGsmWavBlockSamples; count -= kGsmWavBlockSamples, samples += kGsmWavBlockSamples) Emit(samples);
  std::copy(samples, samples + count, pendingSamples_.begin());
  pending_ = static_cast<int>(count);
}

void LGsmWavBlockEncoder::Flush() {
  if (pending_ == 0) return;
  std::fill(pendingSamples_.begin() + pending_, pendingSamples_.end(), 0.0f);
  Emit(pendingSamples_.data());
  pending_ = 0;
}

LGsmWavSink::LGsmWavSink(int32_t sampleRate, std::unique_ptr<LGsmWavOutput> output)
    : LSoundSink(sampleRate, 1), output_(std::move(output)) {
  if (!output_) {
    SetFailed();
    return;
  }
  encoder_ = std::make_unique<LGsmWavBlockEncoder>(*output_);
}

LGsmWavSink::~LGsmWavSink() { (void)Finish(); }

void LGsmWavSink::Write(const float* frames, int32_t frameCount) {
  if (!frames || frameCount <= 0 || !encoder_ || finished_) return;
  encoder_->Write(frames, frameCount);
  framesWritten_ += frameCount;
  if (encoder_->Failed()) SetFailed();
}

bool LGsmWavSink::Finish() {
  if (!encoder_ || finished_) return !Failed();
  finished_ = true;
  encoder_->Flush();
  bool ok = !encoder_->Failed();
  const auto dataBytes = static_cast<uint32_t>(encoder_->DataBytes());
  if (ok && (dataBytes & 1u) != 0) {
    const uint8_t pad = 0;
    ok = output_->Append(&pad, 1);
  }
  // The header is completed even after a failed append, so that what was
  // written stays readable.
  ok = output_->Finish(dataBytes) && ok;
  if (!ok) SetFailed();
  return ok;
}

LGsmWavSource::LGsmWavSource(std::unique_ptr<LByteSource> bytes, int32_t sampleRate, uint32_t dataSize)
    : LGsmBlockSource(std::move(bytes), sampleRate, static_cast<int>(kGsmWavBlockBytes), kGsmWavBlockSamples) {
  LByteSource* source = Bytes();
  if (!source) return;
  const uint64_t dataStart = source->Tell();
  const uint64_t size = source->Size();
  const uint64_t available = size > dataStart ? size - dataStart : 0;
  uint64_t dataBytes = dataSize > kGsmWavUnknownDataSize ? available : dataSize;
  // A header claiming more than the file holds (a cut-off copy) would read
  // blocks that are not there.
  dataBytes = std::min(dataBytes, available);
  SetData(dataStart, dataBytes);
}

}  // namespace aurivo
