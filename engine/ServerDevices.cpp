// The devices of SoundDevice.h on the sound server (platform/SoundServer.h):
// the capture list and selection, the format search, block sizes and error
// codes; playback buffers with their positions and levels; the default
// output's name.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <span>

#include "engine/CaptureDelivery.h"
#include "engine/FormatConvert.h"
#include "engine/Levels.h"
#include "engine/SampleConvert.h"
#include "engine/SoundDevice.h"
#include "platform/Event.h"
#include "platform/SoundServer.h"

namespace aurivo {
namespace {

// Rates tried, after the sink's own, when the device refuses a format.
constexpr std::array<int32_t, 4> kSearchRates = {44100, 22050, 11025, 8000};

std::string InputDisplayName(const LServerDevice& input) {
  return input.description.empty() ? std::string(kUnknownDeviceName) : input.description;
}

std::vector<std::string> CaptureList(const LServerSnapshot& snapshot) {
  std::vector<std::string> names{std::string(kDefaultInputName)};
  for (const auto& input : snapshot.inputs) names.push_back(InputDisplayName(input));
  if (snapshot.reachable) names.emplace_back(kStreamingEntryName);
  return names;
}

// Plain inputs deliver blocks of 100 ms, as wave-in buffers do.
int32_t PlainBlockFrames(int32_t rate) { return std::clamp(rate / 10, 32, kMaxCaptureBlockFrames); }

class LServerCaptureDevice final : public LCaptureDevice, public LCaptureDelivery {
public:
  std::vector<std::string> CaptureNames() override { return CaptureList(QueryServer()); }

  std::string DisplayName(int32_t index) override {
    const auto names = CaptureNames();
    return index >= 0 && static_cast<size_t>(index) < names.size() ? names[index] : std::string();
  }

  LSoundDeviceSpec SelectByName(std::string_view name, int32_t channel) override {
    const LServerSnapshot snapshot = QueryServer();
    LSoundDeviceSpec spec{kDeviceKindPlain, 0, channel, 0};
    const auto& inputs = snapshot.inputs;
    for (size_t i = 0; i < inputs.size(); ++i)
      if (!inputs[i].description.empty() && inputs[i].description == name) {
        spec.index = static_cast<int32_t>(i) + 1;
        return spec;
      }
    if (snapshot.reachable && name == kStreamingEntryName)
      return {kDeviceKindStreaming, static_cast<int32_t>(inputs.size()) + 1, channel, 1};
    return spec;
  }

  bool Apply(const LSoundDeviceSpec& spec) override {
    Close();
    spec_ = spec;
    applied_ = false;
    error_ = kDeviceErrorNone;
    if (spec.kind != kDeviceKindPlain && spec.kind != kDeviceKindStreaming) return true;
    const LServerSnapshot snapshot = QueryServer();
    const auto names = CaptureList(snapshot);
    const bool inRange = spec.index >= 0 && static_cast<size_t>(spec.index) < names.size();
    if (spec.kind == kDeviceKindStreaming && inRange && names[spec.index] == kStreamingEntryName) {
      streaming_ = true;
      input_.clear();
    } else if (spec.kind == kDeviceKindPlain && spec.index == 0) {
      streaming_ = false;
      input_.clear();  // the server's default input
    } else if (spec.kind == kDeviceKindPlain && inRange && static_cast<size_t>(spec.index) <= snapshot.inputs.size()) {
      streaming_ = false;
      input_ = snapshot.inputs[spec.index - 1].name;
    } else {
      error_ = kDeviceErrorNotFound;
      return false;
    }
    applied_ = true;
    return true;
  }

  LSoundDeviceSpec Spec() const override { return spec_; }

  bool Open(LSoundSinkRef& sink) override {
    Close();
    const int32_t rate = sink->SampleRate();
    const int32_t channels = sink->Channels();
    if (!applied_) {
      error_ = kDeviceErrorNotFound;
      return false;
    }
    if (channels <= 0) {
      error_ = kDeviceErrorNoChannels;
      return false;
    }
    bool opened = capture_.Open(input_, streaming_, rate, channels);
    int32_t openRate = rate;
    int32_t openChannels = channels;
    // The search: every channel count from the sink's down to 1, each at the
    // sink's rate (not again for the sink's own count) and the usual rates.
    for (int32_t c = channels; !opened && c >= 1; --c) {
      if (c != channels && capture_.Open(input_, streaming_, rate, c)) {
        opened = true;
        openRate = rate;
        openChannels = c;
        break;
      }
      for (const int32_t r : kSearchRates)
        if (capture_.Open(input_, streaming_, r, c)) {
          opened = true;
          openRate = r;
          openChannels = c;
          break;
        }
    }
    if (!opened) {
      error_ = kDeviceErrorNoFormat;
      return false;
    }
    if (openRate != rate || openChannels != channels) {
      LSoundSinkRef converted = ConvertSink(sink, openRate, openChannels);
      if (converted->Failed()) {
        capture_.Close();
        error_ = kDeviceErrorNoFormat;
        return false;
      }
      sink = converted;
    }
    rate_ = openRate;
    channels_ = openChannels;
    blockFrames_ = streaming_ ? kMaxCaptureBlockFrames : PlainBlockFrames(openRate);
    error_ = kDeviceErrorNone;
    return true;
  }

  int32_t DeviceRate(int32_t fallback) override {
    if (!streaming_) return fallback;
    if (capture_.MonitoredRate() > 0) return static_cast<int32_t>(capture_.MonitoredRate());
    const LServerSnapshot snapshot = QueryServer();
    return snapshot.defaultOutputRate > 0 ? static_cast<int32_t>(snapshot.defaultOutputRate) : fallback;
  }

  int32_t SampleRate() const override { return rate_; }
  int32_t Channels() const override { return channels_; }
  int32_t BlockFrames() const override { return blockFrames_; }

  bool Start() override {
    if (capture_.Start()) {
      started_.store(true, std::memory_order_release);
      return true;
    }
    error_ = kDeviceErrorStopped;
    return false;
  }

  bool Read(float* buffer, int32_t& frames, int stopHandle) override {
    frames = 0;
    const int32_t timeout = streaming_ ? kStreamingIdleMs : kPlainReadTimeoutMs;
    switch (capture_.Read(buffer, blockFrames_, frames, stopHandle, timeout)) {
      case LServerReadResult::kStopped:
        return false;
      case LServerReadResult::kGone:
        error_ = kDeviceErrorStopped;
        return false;
      case LServerReadResult::kData:
        break;
    }
    // Nothing playing gives an empty block; a plain input that stays quiet
    // this long has stopped delivering.
    if (!streaming_ && frames < blockFrames_) {
      error_ = kDeviceErrorStopped;
      return false;
    }
    return true;
  }

  int32_t Drain(float* buffer) override {
    if (streaming_ || !capture_.IsOpen()) return 0;
    return capture_.ReadAvailable(buffer, blockFrames_);
  }

  void Stop() override {
    started_.store(false, std::memory_order_release);
    capture_.Stop();
  }

  void Close() override {
    started_.store(false, std::memory_order_release);
    capture_.Close();
    rate_ = channels_ = blockFrames_ = 0;
  }

  int32_t ErrorCode() const override { return error_; }
  void ClearError() override { error_ = kDeviceErrorNone; }

  bool AudioDue() const override {
    if (!started_.load(std::memory_order_acquire) || capture_.Gone()) return false;
    if (streaming_ && !capture_.OutputActive()) return false;
    return capture_.MsSinceDelivery() < kCaptureLateLimitMs;
  }

private:
  LServerCapture capture_;
  std::atomic<bool> started_{false};
  LSoundDeviceSpec spec_;
  std::string input_;
  bool streaming_ = false;
  bool applied_ = false;
  int32_t error_ = kDeviceErrorNone;
  int32_t rate_ = 0;
  int32_t channels_ = 0;
  int32_t blockFrames_ = 0;
};

// ---------------------------------------------------------------------------

constexpr int32_t kPlaybackBuffers = 64;
constexpr int32_t kPlaybackPollMs = 10;
constexpr int32_t kPlaybackStallMs = 3000;
// Unwatched latency: what the output takes ahead stays well within what an
// unwatched player keeps queued when it refills (two seconds).
constexpr int32_t kUnwatchedLatencyMs = 1000;
constexpr int64_t kUnwatchedBufferBytes = 512 * 1024;
// Floats converted for a 16-bit stream at a time: 64 KiB of 16-bit samples,
// the most the server's memory lends in one block.
constexpr size_t kSixteenBitPieceSamples = 32768;

// "[MME] Speakers" → "Speakers"; a name without a bracketed prefix stays.
std::string_view StripPrefix(std::string_view name) {
  if (name.size() > 2 && name.front() == '[') {
    const size_t close = name.find("] ");
    if (close != std::string_view::npos && name.substr(0, close + 1) != kDefaultOutputStoredName)
      return name.substr(close + 2);
  }
  return name;
}

class LServerPlaybackDevice final : public LPlaybackDevice {
public:
  ~LServerPlaybackDevice() override { Close(); }

  bool Open(std::string_view deviceName, LSoundSourceRef source, bool startPaused) override {
    Close();
    error_ = 0;
    const std::string_view plain = StripPrefix(deviceName);
    std::string output;
    if (!plain.empty() && plain != kDefaultOutputName && plain != kDefaultOutputStoredName) {
      const LServerSnapshot snapshot = QueryServer();
      if (!snapshot.reachable) return Fail(kPlaybackErrorNoServer);
      for (const auto& sink : snapshot.outputs)
        if (sink.description == plain) output = sink.name;
      if (output.empty()) return Fail(kPlaybackErrorNoDevice);
    }
    const int32_t rate = source->SampleRate();
    channels_ = std::max(1, source->Channels());
    // Unwatched, the output may run at a long latency, which lets the server
    // and this process sleep.
    const int32_t latencyMs = watched_ ? kServerPlaybackLatencyMs : kUnwatchedLatencyMs;
    if (!playback_.Open(output, rate, channels_, startPaused, latencyMs)) {
      const LServerSnapshot snapshot = QueryServer();
      if (!snapshot.reachable) return Fail(kPlaybackErrorNoServer);
      return Fail(snapshot.outputs.empty() ? kPlaybackErrorNoDevice : kPlaybackErrorNoFormat);
    }
    paused_ = startPaused;
    heardFloor_ = 0;
    rate_ = rate;
    ResetStallWatch();
    source_ = std::move(source);
    // Long buffers may pass the usual cap, but stay well within what the
    // server keeps of a stream (4 MiB), whatever the format.
    const int32_t bufferMs = watched_ ? kPlaybackBufferMs : kPlaybackUnwatchedBufferMs;
    const int64_t frames = int64_t{rate} * bufferMs / 1000;
    const int64_t cap = watched_ ? kMaxCaptureBlockFrames
                                 : std::max<int64_t>(kMaxCaptureBlockFrames, kUnwatchedBufferBytes / FrameBytes());
    bufferFrames_ = static_cast<int32_t>(std::clamp<int64_t>(frames, 20, cap));
    slots_.assign(kPlaybackBuffers, Slot{});
    scratch_.assign(playback_.SixteenBit() ? std::max<size_t>(kSixteenBitPieceSamples, channels_) : 0, 0.0f);
    oldest_ = queued_ = 0;
    position_ = 0;
    levels_ = LLevelSet{};
    return true;
  }

  bool Write(int32_t frames) override {
    if (!playback_.IsOpen() || queued_ >= kPlaybackBuffers) return false;
    frames = std::clamp(frames, 1, bufferFrames_);
    // A source of another channel count than the stream would misalign; the
    // stream was opened with the source's count (0 counts as 1).
    const bool readable = source_->Channels() == channels_;
    const int levelChannels = std::min(channels_, kMaxLevelChannels);
    std::fill_n(peaks_.begin(), levelChannels, 0.0f);
    // Straight into the server's memory, a block at a time; a 16-bit stream
    // gets its block converted from floats read here first.
    const bool sixteenBit = playback_.SixteenBit();
    for (int32_t left = frames; left > 0;) {
      int32_t piece = sixteenBit ? std::min<int32_t>(left, static_cast<int32_t>(scratch_.size()) / channels_) : left;
      void* target = playback_.BeginWrite(piece);
      if (!target) return WriteFailed();
      float* samples = sixteenBit ? scratch_.data() : static_cast<float*>(target);
      const size_t count = static_cast<size_t>(piece) * channels_;
      if (readable)
        source_->Read(samples, piece);
      else
        std::fill_n(samples, count, 0.0f);
      if (watched_ && channels_ <= kMaxLevelChannels) {
        ChannelPeaks(samples, piece, channels_, piecePeaks_.data());
        for (int c = 0; c < levelChannels; ++c) peaks_[c] = std::max(peaks_[c], piecePeaks_[c]);
      }
      if (sixteenBit) FromFloat(LSampleFormat::kS16, samples, static_cast<uint8_t*>(target), count);
      if (!playback_.CommitWrite(piece)) return WriteFailed();
      left -= piece;
    }
    playback_.Flush();
    Slot& slot = slots_[(oldest_ + queued_) % kPlaybackBuffers];
    slot.position = source_->Position();
    slot.levels.count = static_cast<uint8_t>(watched_ ? levelChannels : 0);
    for (int c = 0; c < slot.levels.count; ++c) slot.levels.levels[c] = LevelOfPeak(peaks_[c]);
    slot.endFrame = playback_.FramesWritten();
    if (queued_ == 0) ResetStallWatch();
    ++queued_;
    return true;
  }

  LPollResult PollFinished(int32_t* waitMs) override {
    if (queued_ <= 0) return LPollResult::kNothingQueued;
    const Slot& slot = slots_[oldest_];
    const int64_t played = playback_.FramesPlayed();
    // A running stream whose clock has not moved for this long (an output
    // that stopped, a server that lost track) is taken as played out: a
    // waiting player must not hang on it.
    const auto now = Clock::now();
    if (played != lastPlayed_ || paused_) {
      lastPlayed_ = played;
      lastProgress_ = now;
    }
    const bool heard = played >= slot.endFrame;
    // A server gone stops the clock too, and is an error, not a stall (a
    // player that slept past the stall limit would take it for the end).
    if (!heard && playback_.Gone()) {
      error_ = kPlaybackErrorNoServer;
      return LPollResult::kGone;
    }
    const bool stalled = now - lastProgress_ > std::chrono::milliseconds(kPlaybackStallMs);
    if (heard || stalled) {
      heardFloor_ = std::max(heardFloor_, slot.endFrame);
      position_ = slot.position;
      levels_ = slot.levels;
      oldest_ = (oldest_ + 1) % kPlaybackBuffers;
      --queued_;
      return LPollResult::kFinished;
    }
    if (waitMs) {
      const int64_t ms = rate_ > 0 ? (slot.endFrame - played) * 1000 / rate_ : kPlaybackPollMs;
      *waitMs = static_cast<int32_t>(std::clamp<int64_t>(ms, 1, kPlaybackStallMs));
    }
    return LPollResult::kWaiting;
  }

  bool WaitFinished(int stopHandle) override {
    const int handles[1] = {stopHandle};
    for (;;) {
      switch (PollFinished(nullptr)) {
        case LPollResult::kFinished: return true;
        case LPollResult::kNothingQueued:
        case LPollResult::kGone: return false;
        case LPollResult::kWaiting: break;
      }
      // poll() skips a negative handle, so without a stop handle this sleeps.
      if (WaitAnyHandle(std::span<const int>(handles, 1), kPlaybackPollMs) == 0) return false;
    }
  }

  int64_t FramesNotHeard() override {
    if (!playback_.IsOpen()) return 0;
    // Corked, the server can say exactly what it took; running, its clock
    // is the best there is.
    if (paused_)
      if (const int64_t consumed = playback_.FramesConsumed(); consumed >= 0)
        return std::max<int64_t>(0, playback_.FramesWritten() - consumed);
    const int64_t heard = std::max(playback_.FramesPlayed(), heardFloor_);
    return std::max<int64_t>(0, playback_.FramesWritten() - heard);
  }

  int32_t QueuedBuffers() const override { return queued_; }
  int32_t BufferFrames() const override { return bufferFrames_; }
  int32_t BufferCount() const override { return kPlaybackBuffers; }
  int32_t FrameBytes() const override {
    if (!playback_.IsOpen()) return 0;
    return channels_ * (playback_.SixteenBit() ? 2 : static_cast<int32_t>(sizeof(float)));
  }
  int64_t Position() const override { return position_; }
  LLevelSet Levels() const override { return levels_; }
  void Pause(bool paused) override {
    paused_ = paused;
    playback_.Pause(paused);
  }

  void Drain() override { playback_.Trigger(); }

  void Close() override {
    playback_.Close();
    source_.Release();
    queued_ = 0;
  }

  void SetVolume(int8_t dB) override { playback_.SetVolume(PlaybackVolumeValue(dB) / 65535.0); }
  int32_t ErrorCode() const override { return error_; }
  int32_t DeviceRate(int32_t fallback) override {
    const LServerSnapshot snapshot = QueryServer();
    return snapshot.defaultOutputRate > 0 ? static_cast<int32_t>(snapshot.defaultOutputRate) : fallback;
  }
  void SetWatched(bool watched) override { watched_ = watched; }

private:
  struct Slot {
    int64_t endFrame = 0;  // stream frames written once this buffer is in
    int64_t position = 0;  // source position after its read
    LLevelSet levels;
  };

  using Clock = std::chrono::steady_clock;

  bool Fail(int32_t code) {
    error_ = code;
    return false;
  }

  // A server that went away is told apart from one that refused a block.
  bool WriteFailed() { return Fail(playback_.Gone() ? kPlaybackErrorNoServer : kPlaybackErrorWriteFailed); }

  void ResetStallWatch() {
    lastPlayed_ = -1;
    lastProgress_ = Clock::now();
  }

  LServerPlayback playback_;
  LSoundSourceRef source_;
  std::vector<Slot> slots_;
  std::vector<float> scratch_;  // a block of floats for a 16-bit stream
  std::array<float, kMaxLevelChannels> peaks_{};       // of the buffer being written
  std::array<float, kMaxLevelChannels> piecePeaks_{};  // of one piece of it
  bool paused_ = false;
  int64_t heardFloor_ = 0;  // frames known to be played out (finished buffers)
  int64_t lastPlayed_ = -1;
  Clock::time_point lastProgress_{};
  int32_t rate_ = 0;
  int32_t channels_ = 1;
  int32_t bufferFrames_ = 0;
  bool watched_ = true;
  int32_t oldest_ = 0;
  int32_t queued_ = 0;
  int64_t position_ = 0;
  LLevelSet levels_;
  int32_t error_ = 0;
};

// ---------------------------------------------------------------------------

class LServerSoundDevices final : public LSoundDevices {
public:
  bool Connected() override { return watch_.Connect(); }

  std::vector<std::string> PlaybackNames() override {
    std::vector<std::string> names{std::string(kDefaultOutputName)};
    for (const auto& sink : QueryServer().outputs) names.push_back(sink.description);
    return names;
  }

  std::string DefaultPlaybackName() override {
    if (!watch_.Connect()) return {};
    return watch_.DefaultOutputDescription();
  }

  uint64_t DefaultPlaybackChanges() const override { return watch_.Changes(); }
  int ChangeHandle() const override { return watch_.ChangeHandle(); }
  void ResetChangeHandle() override { watch_.ResetChangeHandle(); }

private:
  LServerWatch watch_;
};

}  // namespace

std::unique_ptr<LCaptureDevice> CreateCaptureDevice() { return std::make_unique<LServerCaptureDevice>(); }
std::unique_ptr<LPlaybackDevice> CreatePlaybackDevice() { return std::make_unique<LServerPlaybackDevice>(); }
std::unique_ptr<LSoundDevices> CreateSoundDevices() { return std::make_unique<LServerSoundDevices>(); }

}  // namespace aurivo
