// Format conversion chains: sources and sinks that change the sample rate
// and channel count of the frames passing through them.
//
// ConvertSource(source, rate, channels) wraps a source so that it delivers
// `rate` and `channels`: a channel reducer first (when fewer channels are
// wanted), then the rate converter (63 taps, exact mode; two stages, through
// twice the wanted rate, when the wanted rate is below a quarter of the
// source's), then a channel expander (when more channels are wanted).
//
// ConvertSink(sink, deviceRate, deviceChannels) puts the mirror image in
// front of a sink, so that a device delivering its own format can write into
// a sink of another: channel conversion before the rate converter (15 taps,
// exact mode) when the device has more channels, after it when it has fewer.
//
// Converter sinks start with (N − 1) / 2 = 7 frames of silence buffered, so
// output frame k lines up with input time k·I/O. Finishing (destruction) or
// Truncate first pushes 8 frames of silence through to flush the filter.
// Converter sources are primed the same way ((N − 1) / 2 = 31 frames), so a
// converted file keeps its first frames and its timing.
//
// Real-time contract: Read, Write and Truncate allocate nothing; every buffer
// is sized at construction. Calls of any length are split into blocks of at
// most LRateConverter::kMaxBlockFrames. A converter is used by one thread at
// a time (a source chain may be handed to another thread between calls).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ChannelConvert.h"
#include "engine/RateConverter.h"
#include "engine/SoundSink.h"
#include "engine/SoundSource.h"

namespace aurivo {

inline constexpr int kSourceConverterTaps = 63;
inline constexpr int kSinkConverterTaps = 15;

// An invalid source (any flag code) converts to a silent source of the wanted
// rate and channels that keeps the source's flag code. A rate ≤ 0 or a
// channel count outside 1..255 gives a silent source flagged invalid (3).
[[nodiscard]] LSoundSourceRef ConvertSource(LSoundSourceRef source, int32_t rate, int channels);
// A device rate ≤ 0 or a channel count outside 1..255 gives a failed null sink.
// Rates above LRateConverter::kMaxRate or ratios beyond kMaxRatio make a
// converter source flagged unsupported (5, reads silence) or a failed sink.
[[nodiscard]] LSoundSinkRef ConvertSink(LSoundSinkRef sink, int32_t deviceRate, int deviceChannels);

// Delivers the upstream's frames in another channel count, same rate.
class LChannelConvertSource final : public LSoundSource {
public:
  LChannelConvertSource(LSoundSourceRef upstream, int channels);
  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return upstream_->Position(); }
  int64_t End() override { return upstream_->End(); }
  void Seek(int64_t frame) override { upstream_->Seek(frame); }
  bool ProducerAttached() override { return upstream_->ProducerAttached(); }
  bool WaitForData(int32_t ms) override { return upstream_->WaitForData(ms); }

  [[nodiscard]] const LSoundSourceRef& Upstream() const { return upstream_; }
  [[nodiscard]] const LChannelMixer& Mixer() const { return mixer_; }

private:
  LSoundSourceRef upstream_;
  LChannelMixer mixer_;
  std::vector<float> scratch_;
};

// Delivers the upstream's frames at another rate; output frame f is centred
// on input frame f·S/P. Position counts delivered frames; Seek(f) seeks the
// upstream to where that frame's window starts and restarts the filter at
// phase f·S mod P, so reading after a seek gives the same frames as reading
// straight through. End is the upstream's End × P div S. The filter reads a
// little past the upstream's end, so Position is held at End there; End
// therefore never grows from reading, and a chain of converters ends.
// While the upstream is live (its producer attached), End counts only the
// frames the input buffered so far covers, whole filter windows: reading
// up to End never waits, and the last (N − 1) / 2 input frames of a pause
// stay in the filter until more input follows.
class LRateConvertSource final : public LSoundSource {
public:
  LRateConvertSource(LSoundSourceRef upstream, int32_t rate, int taps = kSourceConverterTaps,
                     LRateConverter::Mode mode = LRateConverter::Mode::kExact);
  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override;
  int64_t End() override;
  void Seek(int64_t frame) override;
  bool ProducerAttached() override { return upstream_->ProducerAttached(); }
  bool WaitForData(int32_t ms) override { return upstream_->WaitForData(ms); }

  [[nodiscard]] const LSoundSourceRef& Upstream() const { return upstream_; }
  [[nodiscard]] const LRateConverter& Converter() const { return converter_; }

private:
  LSoundSourceRef upstream_;
  LRateConverter converter_;
  int64_t position_ = 0;
};

// Accepts `channels`-channel frames at the downstream's rate and writes them
// in the downstream's channel count. Truncate passes the position on.
class LChannelConvertSink final : public LSoundSink {
public:
  LChannelConvertSink(LSoundSinkRef downstream, int channels);
  void Write(const float* frames, int32_t frameCount) override;
  void Truncate(int64_t frame) override;

  [[nodiscard]] const LSoundSinkRef& Downstream() const { return downstream_; }

private:
  LSoundSinkRef downstream_;
  LChannelMixer mixer_;
  std::vector<float> scratch_;
};

// Accepts frames at `rate` (the device's) and writes them at the
// downstream's rate. Truncate(f) flushes, truncates the downstream at
// f × P div S and restarts with 7 silent frames at phase 0.
class LRateConvertSink final : public LSoundSink {
public:
  LRateConvertSink(LSoundSinkRef downstream, int32_t rate, int taps = kSinkConverterTaps);
  ~LRateConvertSink() override;
  void Write(const float* frames, int32_t frameCount) override;
  void Truncate(int64_t frame) override;

  [[nodiscard]] const LSoundSinkRef& Downstream() const { return downstream_; }
  [[nodiscard]] const LRateConverter& Converter() const { return converter_; }

private:
  void Flush();
  void Drain();

  LSoundSinkRef downstream_;
  LRateConverter converter_;
  std::vector<float> scratch_;
};

}  // namespace aurivo
