#include "engine/FormatConvert.h"

#include <algorithm>
#include <cstring>

namespace aurivo {

namespace {

constexpr int32_t kBlockFrames = LRateConverter::kMaxBlockFrames;
// Frame positions handed to Seek/End are clamped here so that a position
// times a step (at most kMaxRate, below 2^20) stays inside 64 bits.
constexpr int64_t kMaxFramePosition = int64_t{1} << 42;

int64_t ClampPosition(int64_t frame) { return std::clamp<int64_t>(frame, 0, kMaxFramePosition); }

bool ValidChannels(int channels) { return channels >= 1 && channels <= LChannelMixer::kMaxChannels; }

// Filter delay of an N-tap converter: its centre tap.
int PrimeFrames(int taps) { return (taps - 1) / 2; }
// Silence that pushes the last real input frame past the centre of the window.
int FlushFrames(int taps) { return taps / 2 + 1; }

}  // namespace

// --- sources ---------------------------------------------------------------

LChannelConvertSource::LChannelConvertSource(LSoundSourceRef upstream, int channels)
    : LSoundSource(upstream->SampleRate(), channels, upstream->Resolution()),
      upstream_(std::move(upstream)),
      mixer_(upstream_->Channels(), channels) {
  if (flags_ == kSourceOk) flags_ = upstream_->Flags();
  if (mixer_.Failed()) flags_ = kSourceUnsupported;
  scratch_.assign(static_cast<size_t>(kBlockFrames) * upstream_->Channels(), 0.0f);
}

void LChannelConvertSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  int32_t done = 0;
  while (done < frameCount) {
    const int32_t block = std::min(frameCount - done, kBlockFrames);
    upstream_->Read(scratch_.data(), block);
    mixer_.Process(scratch_.data(), out + static_cast<size_t>(done) * channels_, block);
    done += block;
  }
}

LRateConvertSource::LRateConvertSource(LSoundSourceRef upstream, int32_t rate, int taps,
                                       LRateConverter::Mode mode)
    : LSoundSource(rate, upstream->Channels(), upstream->Resolution()),
      upstream_(std::move(upstream)),
      converter_(upstream_->SampleRate(), rate, upstream_->Channels(), taps, mode) {
  if (flags_ == kSourceOk) flags_ = upstream_->Flags();
  if (converter_.Failed()) flags_ = kSourceUnsupported;
  converter_.Reset(PrimeFrames(converter_.Taps()), 0);
}

void LRateConvertSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  if (converter_.Failed()) {
    std::memset(out, 0, static_cast<size_t>(frameCount) * channels_ * sizeof(float));
    position_ += frameCount;
    return;
  }
  int32_t done = 0;
  while (true) {
    done += converter_.Pull(out + static_cast<size_t>(done) * channels_, frameCount - done);
    if (done >= frameCount) break;
    // Ask the upstream for exactly what the remaining frames need, so a live
    // source is not made to wait for more than that.
    const int64_t needed = converter_.InputNeededFor(frameCount - done);
    // Once Pull has stopped for want of input the buffer has room for a
    // whole block; the guard only keeps a broken invariant from spinning.
    const int32_t room = std::min(kBlockFrames, converter_.FreeFrames());
    if (room <= 0) {
      std::memset(out + static_cast<size_t>(done) * channels_, 0,
                  static_cast<size_t>(frameCount - done) * channels_ * sizeof(float));
      break;
    }
    const int32_t take = static_cast<int32_t>(std::clamp<int64_t>(needed, 1, room));
    upstream_->Read(converter_.InputSpace(take), take);
    converter_.CommitInput(take);
  }
  position_ += frameCount;
}

int64_t LRateConvertSource::Position() { return std::min(position_, End()); }

int64_t LRateConvertSource::End() {
  // A live upstream (a ring a recorder fills) delivers more only as it
  // arrives: count just the frames its buffered input already covers, so a
  // read of End() − Position() frames never waits for audio that may never come.
  if (upstream_->ProducerAttached())
    return position_ + converter_.OutputAvailableWith(upstream_->End() - upstream_->Position());
  const int64_t upstreamEnd = ClampPosition(upstream_->End());
  return upstreamEnd * converter_.Phases() / converter_.Step();
}

void LRateConvertSource::Seek(int64_t frame) {
  frame = ClampPosition(frame);
  // Output f is centred on input f·S/P; its window starts `prime` frames
  // earlier, with silence standing in for frames before the start.
  const int64_t scaled = frame * converter_.Step();
  const int64_t start = scaled / converter_.Phases() - PrimeFrames(converter_.Taps());
  upstream_->Seek(std::max<int64_t>(0, start));
  converter_.Reset(static_cast<int32_t>(std::max<int64_t>(0, -start)),
                   static_cast<int32_t>(scaled % converter_.Phases()));
  position_ = frame;
}

// --- sinks -------------------------------------------------------------------

LChannelConvertSink::LChannelConvertSink(LSoundSinkRef downstream, int channels)
    : LSoundSink(downstream->SampleRate(), channels),
      downstream_(std::move(downstream)),
      mixer_(channels, downstream_->Channels()) {
  if (downstream_->Failed() || mixer_.Failed()) SetFailed();
  scratch_.assign(static_cast<size_t>(kBlockFrames) * downstream_->Channels(), 0.0f);
}

void LChannelConvertSink::Write(const float* frames, int32_t frameCount) {
  if (!frames || frameCount <= 0) return;
  int32_t done = 0;
  while (done < frameCount) {
    const int32_t block = std::min(frameCount - done, kBlockFrames);
    mixer_.Process(frames + static_cast<size_t>(done) * channels_, scratch_.data(), block);
    downstream_->Write(scratch_.data(), block);
    done += block;
  }
  framesWritten_ += frameCount;
  if (downstream_->Failed()) SetFailed();
}

void LChannelConvertSink::Truncate(int64_t frame) {
  frame = std::clamp<int64_t>(frame, 0, framesWritten_);
  downstream_->Truncate(frame);
  framesWritten_ = frame;
  if (downstream_->Failed()) SetFailed();
}

LRateConvertSink::LRateConvertSink(LSoundSinkRef downstream, int32_t rate, int taps)
    : LSoundSink(rate, downstream->Channels()),
      downstream_(std::move(downstream)),
      converter_(rate, downstream_->SampleRate(), downstream_->Channels(), taps, LRateConverter::Mode::kExact) {
  if (downstream_->Failed() || converter_.Failed() || rate <= 0) SetFailed();
  scratch_.assign(static_cast<size_t>(kBlockFrames) * channels_, 0.0f);
  converter_.Reset(PrimeFrames(converter_.Taps()), 0);
}

LRateConvertSink::~LRateConvertSink() { Flush(); }

void LRateConvertSink::Write(const float* frames, int32_t frameCount) {
  if (!frames || frameCount <= 0) return;
  framesWritten_ += frameCount;
  if (converter_.Failed()) return;
  int32_t done = 0;
  while (done < frameCount) {
    const int32_t taken = converter_.Push(frames + static_cast<size_t>(done) * channels_, frameCount - done);
    Drain();
    if (taken <= 0) break;  // cannot happen after a Drain; never spin
    done += taken;
  }
  if (downstream_->Failed()) SetFailed();
}

void LRateConvertSink::Truncate(int64_t frame) {
  frame = std::clamp<int64_t>(frame, 0, framesWritten_);
  Flush();
  if (!converter_.Failed()) {
    downstream_->Truncate(ClampPosition(frame) * converter_.Phases() / converter_.Step());
    converter_.Reset(PrimeFrames(converter_.Taps()), 0);
  }
  framesWritten_ = frame;
  if (downstream_->Failed()) SetFailed();
}

void LRateConvertSink::Flush() {
  if (converter_.Failed()) return;
  converter_.PushSilence(FlushFrames(converter_.Taps()));
  Drain();
}

void LRateConvertSink::Drain() {
  while (true) {
    const int32_t produced = converter_.Pull(scratch_.data(), kBlockFrames);
    if (produced <= 0) break;
    downstream_->Write(scratch_.data(), produced);
  }
}

// --- chains ------------------------------------------------------------------

LSoundSourceRef ConvertSource(LSoundSourceRef source, int32_t rate, int channels) {
  if (rate <= 0 || !ValidChannels(channels)) {
    return MakeSource<LSilentSource>(rate > 0 ? rate : 44100, ValidChannels(channels) ? channels : 1,
                                     kSourceInvalid);
  }
  if (!source->Usable()) return MakeSource<LSilentSource>(rate, channels, source->Flags());
  LSoundSourceRef chain = std::move(source);
  if (channels < chain->Channels()) chain = MakeSource<LChannelConvertSource>(chain, channels);
  const int32_t sourceRate = chain->SampleRate();
  if (rate != sourceRate) {
    if (int64_t{rate} * 4 < sourceRate) chain = MakeSource<LRateConvertSource>(chain, rate * 2);
    chain = MakeSource<LRateConvertSource>(chain, rate);
  }
  if (channels > chain->Channels()) chain = MakeSource<LChannelConvertSource>(chain, channels);
  return chain;
}

LSoundSinkRef ConvertSink(LSoundSinkRef sink, int32_t deviceRate, int deviceChannels) {
  if (deviceRate <= 0 || !ValidChannels(deviceChannels)) return LSoundSinkRef();
  LSoundSinkRef chain = std::move(sink);
  const bool rateDiffers = deviceRate != chain->SampleRate();
  if (deviceChannels > chain->Channels()) {
    // device → channel reducer → rate converter → sink
    if (rateDiffers) chain = MakeSink<LRateConvertSink>(chain, deviceRate);
    chain = MakeSink<LChannelConvertSink>(chain, deviceChannels);
  } else if (deviceChannels < chain->Channels()) {
    // device → rate converter → channel expander → sink
    chain = MakeSink<LChannelConvertSink>(chain, deviceChannels);
    if (rateDiffers) chain = MakeSink<LRateConvertSink>(chain, deviceRate);
  } else if (rateDiffers) {
    chain = MakeSink<LRateConvertSink>(chain, deviceRate);
  }
  return chain;
}

}  // namespace aurivo
