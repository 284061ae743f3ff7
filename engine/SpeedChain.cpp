/*
 * Builds the speed chain and implements its reversing and varispeed stages. BuildSpeedChain wraps
 * a usable source in layers: an optional conversion to kStretchMaxRate, an optional LReverseSource
 * for negative speeds, then a stretcher or an LVarispeedSource. LReverseSource reads its input
 * backwards in blocks, reloading each one by seeking. LVarispeedSource feeds its input, relabelled
 * at rate × factor, through a rate converter back to its own rate, and maps positions between
 * converter frames and input frames.
 */
#include "engine/SpeedChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/SpeedStretcher.h"

namespace aurivo {

namespace {

// Passes the input through under another rate, so that the rate converter
// resamples it by the ratio of the two.
class RelabelledSource final : public LSoundSource {
public:
  RelabelledSource(LSoundSourceRef input, int32_t rate)
      : LSoundSource(rate, input->Channels(), input->Resolution()), input_(std::move(input)) {
    // Relabelling keeps the input's error code instead of hiding it behind a valid rate.
    if (flags_ == kSourceOk) flags_ = input_->Flags();
  }
  void Read(float* out, int32_t frameCount) override { input_->Read(out, frameCount); }
  int64_t Position() override { return input_->Position(); }
  int64_t End() override { return input_->End(); }
  void Seek(int64_t frame) override { input_->Seek(frame); }
  bool ProducerAttached() override { return input_->ProducerAttached(); }
  bool WaitForData(int32_t ms) override { return input_->WaitForData(ms); }

private:
  LSoundSourceRef input_;
};

}  // namespace

bool SpeedIsNormal(int speedPercent) { return speedPercent == 0 || (speedPercent > 92 && speedPercent <= 110); }

LSoundSourceRef BuildSpeedChain(LSoundSourceRef source, int speedPercent) {
  if (!source->Usable() || SpeedIsNormal(speedPercent)) return source;
  if (source->SampleRate() > kStretchMaxRate) {
    // The converter counts from 0; carry the source's position across.
    const int channels = source->Channels();
    const int64_t start = std::max<int64_t>(0, source->Position());
    // Positions scale by the rate ratio: frame 48000 of a 48000 Hz source becomes 48000 × 22050 /
    // 48000 = 22050.
    const int64_t converted = start * kStretchMaxRate / source->SampleRate();
    source = ConvertSource(std::move(source), kStretchMaxRate, channels);
    if (!source->Usable()) return source;
    if (converted > 0) source->Seek(converted);
  }
  double factor = speedPercent * 0.01;
  if (factor < 0) {
    // Backwards from the very start means backwards from the end.
    if (source->Position() <= 0) source->Seek(source->End());
    source = MakeSource<LReverseSource>(std::move(source));
    factor = -factor;
  }
  // For example, -150 % gives factor 1.5 on a reversed source. Factors above the stretcher's limit
  // take the pitch-changing path.
  if (factor > LSpeedStretcher::kMaxFactor) return MakeSource<LVarispeedSource>(std::move(source), factor);
  return MakeSource<LSpeedStretcher>(std::move(source), false, factor);
}

// --- reverse ---------------------------------------------------------------

LReverseSource::LReverseSource(LSoundSourceRef input)
    : LSoundSource(input->SampleRate(), input->Channels(), input->Resolution()), input_(std::move(input)) {
  if (flags_ == kSourceOk) flags_ = input_->Flags();
  if (flags_ != kSourceOk) return;
  // The block is allocated once here, without throwing. A failure sets the out-of-memory code, and
  // Read then delivers only silence.
  block_.reset(new (std::nothrow) float[static_cast<size_t>(kBlockFrames) * channels_]);
  if (!block_) {
    flags_ = kSourceOutOfMemory;
    return;
  }
  reached_ = std::max<int64_t>(0, input_->Position());
}

void LReverseSource::LoadBlockBefore(int64_t frame) {
  // Example: frame 10000 loads input frames 5904..9999, while frame 1000 loads only 0..999, a
  // short block.
  const int64_t start = std::max<int64_t>(0, frame - kBlockFrames);
  blockFrames_ = static_cast<int32_t>(frame - start);
  blockStart_ = start;
  input_->Seek(start);
  input_->Read(block_.get(), blockFrames_);
}

void LReverseSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  int32_t done = 0;
  if (flags_ == kSourceOk) {
    while (done < frameCount && reached_ > 0) {
      // Reload when no block is held, when reached_ is at or below the block's start (the block is
      // used up), or when reached_ lies above the block after a Seek.
      if (blockFrames_ == 0 || reached_ <= blockStart_ || reached_ > blockStart_ + blockFrames_)
        LoadBlockBefore(reached_);
      const int32_t frames = static_cast<int32_t>(std::min<int64_t>(frameCount - done, reached_ - blockStart_));
      for (int32_t i = 0; i < frames; ++i) {
        // Copies frames backwards. With reached_ 10000, blockStart_ 5904 and 512 frames asked,
        // input frames 9999 down to 9488 go out and reached_ ends at 9488.
        const float* from = block_.get() + static_cast<size_t>(reached_ - 1 - i - blockStart_) * channels_;
        std::memcpy(out + static_cast<size_t>(done + i) * channels_, from, sizeof(float) * channels_);
      }
      reached_ -= frames;
      done += frames;
    }
  }
  // Past the start: silence.
  std::memset(out + static_cast<size_t>(done) * channels_, 0,
              static_cast<size_t>(frameCount - done) * channels_ * sizeof(float));
}

int64_t LReverseSource::Position() { return std::max<int64_t>(0, input_->End() - reached_); }

void LReverseSource::Seek(int64_t frame) {
  // Example: End 1000 and Seek(300) leave reached_ at 700. Clearing blockFrames_ forces the next
  // Read to reload.
  reached_ = std::clamp<int64_t>(input_->End() - std::max<int64_t>(0, frame), 0, input_->End());
  blockFrames_ = 0;
}

// --- varispeed --------------------------------------------------------------

LVarispeedSource::LVarispeedSource(LSoundSourceRef input, double factor)
    : LSoundSource(input->SampleRate(), input->Channels(), input->Resolution()), input_(std::move(input)) {
  if (flags_ == kSourceOk) flags_ = input_->Flags();
  const double limit = std::min<double>(LRateConverter::kMaxRatio,
                                        static_cast<double>(LRateConverter::kMaxRate) / sampleRate_);
  // A non-finite factor falls back to 1; otherwise the clamp keeps rate × factor within what the
  // converter accepts.
  factor_ = std::isfinite(factor) ? std::clamp(factor, 1.0 / LRateConverter::kMaxRatio, limit) : 1.0;
  const int32_t relabelled = static_cast<int32_t>(std::lround(sampleRate_ * factor_));
  // The relabelled wrapper shares input_, so reads through the converter move the same source
  // whose End and Position this class reports.
  converter_ = MakeSource<LRateConvertSource>(MakeSource<RelabelledSource>(input_, relabelled), sampleRate_,
                                              kSourceConverterTaps, LRateConverter::Mode::kApproximate);
  if (flags_ == kSourceOk) flags_ = converter_->Flags();
  // The converter counts from 0: start it where the input is.
  if (const int64_t start = input_->Position(); start > 0 && flags_ == kSourceOk) Seek(start);
}

int64_t LVarispeedSource::Position() {
  const auto& plan = static_cast<LRateConvertSource&>(*converter_).Converter();
  const int64_t delivered = converter_->Position();
  // The converter holds its position at its end, which is rounded down:
  // there the input's end is reached.
  if (delivered >= converter_->End()) return std::max(input_->End(), delivered * plan.Step() / plan.Phases());
  // Converter output frames scale to input frames by plan.Step() / plan.Phases(); Seek applies the
  // inverse ratio.
  return delivered * plan.Step() / plan.Phases();
}

void LVarispeedSource::Seek(int64_t frame) {
  const auto& plan = static_cast<LRateConvertSource&>(*converter_).Converter();
  converter_->Seek(std::max<int64_t>(0, frame) * plan.Phases() / plan.Step());
}

}  // namespace aurivo
