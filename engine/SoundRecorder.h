// LSoundRecorder<T>: one capture device, read on a high-priority thread into
// a sound sink, with level-based stream detection.
//
// States: 0 idle, 1 waiting for sound, 2 recording. A started recorder
// records at once. While recording, a stream ends when the level stays below
// the stop threshold (start threshold − 4 dB) for longer than the silence
// limit: the sink is cut back to 450 ms after the last block handled and the
// recorder waits. While waiting, a block at or above the start threshold
// starts recording again, preceded by the second half of the previous quiet
// block when the new block's first half is loud too (pre-roll).
//
// Threads: Notify runs on the user-interface thread (the one pumping the
// notify loop); Run is the recorder's own thread. StartRecording and
// StopRecording may be called from any one thread at a time besides: the
// recording session starts and stops its microphone recorder on the
// session's thread while the user-interface half may stop it after a device
// error. The control lock serialises those three; nothing on the capture
// thread takes it. The thread is the only writer of the state, positions,
// levels and flags while it runs; the other side reads them after a post
// and changes them only once the thread has stopped.
//
// Real-time contract: the per-block path allocates nothing. Both block
// buffers are sized when the device opens; level posts go through LTQN,
// which allocates nothing.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/core/Notifiers.h"
#include "app/core/WorkerThread.h"
#include "engine/CaptureDelivery.h"
#include "engine/FormatConvert.h"
#include "engine/Levels.h"
#include "engine/SoundDevice.h"
#include "engine/SoundSink.h"
#include "engine/TimeText.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace aurivo {

inline constexpr int32_t kRecorderIdle = 0;
inline constexpr int32_t kRecorderWaiting = 1;
inline constexpr int32_t kRecorderRecording = 2;

// The sink keeps this much audio after the last block of a stream.
inline constexpr int64_t kRecorderTailMs = 450;
inline constexpr int32_t kRecorderStartWaitMs = 5000;

// Receives the recorder's events on the user-interface thread, in slot order.
// The default implementation ignores all six.
class LSoundRecorderListener {
public:
  virtual ~LSoundRecorderListener() = default;
  virtual void OnRecording(int32_t parameter) { (void)parameter; }
  virtual void OnWaiting(int32_t parameter) { (void)parameter; }
  virtual void OnStopped(int32_t parameter) { (void)parameter; }
  virtual void OnPosition(int64_t ms, int32_t parameter) { (void)ms, (void)parameter; }
  virtual void OnLevels(const LLevelSet& levels, int32_t parameter) { (void)levels, (void)parameter; }
  virtual void OnError(int32_t deviceError, int32_t parameter) { (void)deviceError, (void)parameter; }
};

// Stop threshold for a start threshold: 4 dB lower, limited to ±127.
[[nodiscard]] constexpr int8_t RecorderStopThreshold(int8_t startThreshold) {
  const int value = startThreshold - 4;
  if (value <= -127) return -127;
  if (value >= 127) return 127;
  return static_cast<int8_t>(value);
}

template <class T = LSoundRecorderListener>
class LSoundRecorder final : public LWorkerThread, private LTQNOwner {
public:
  // The device is owned; `loop` is the user-interface thread's notify loop.
  LSoundRecorder(std::unique_ptr<LCaptureDevice> device, LNotifyLoop& loop)
      : LWorkerThread("LSoundRecorder<T>"),
        device_(std::move(device)),
        delivery_(dynamic_cast<const LCaptureDelivery*>(device_.get())),
        notifier_(loop, *this) {}
  ~LSoundRecorder() override { StopRecording(); Stop(); }

  void SetListener(T* listener, int32_t parameter) {
    listener_ = listener ? static_cast<LSoundRecorderListener*>(listener) : &DefaultListener();
    parameter_ = parameter;
  }
  // Cut the sink to 450 ms after the last loud block when recording stops.
  void SetAutotrim(bool on) { autotrim_ = on; }

  [[nodiscard]] LCaptureDevice& Device() { return *device_; }

  // Starts capturing into `sink`; the device must be applied already.
  [[nodiscard]] bool StartRecording(const LSoundSinkRef& sink, int32_t maxLengthMs, int8_t startThreshold,
                                    int32_t silenceLimitMs) {
    std::lock_guard guard(control_);
    if (State() != kRecorderIdle) StopLocked();
    device_->ClearError();
    if (sink->Failed()) return false;
    sink_ = sink;
    levels_.count = static_cast<uint8_t>(std::min(sink->Channels(), kMaxLevelChannels));
    maxLengthMs_ = maxLengthMs;
    startThreshold_ = startThreshold;
    stopThreshold_ = RecorderStopThreshold(startThreshold);
    silenceLimitMs_ = silenceLimitMs;
    lastPositionMs_ = FramesToMs(sink->FramesWritten(), sink->SampleRate());
    lastLoudMs_ = lastPositionMs_;
    state_.store(kRecorderRecording);
    started_.Reset();
    failed_.Reset();
    if (!Start(CurrentThreadPriority())) {
      state_.store(kRecorderIdle);
      sink_.Release();
      return false;
    }
    // A thread that does not report in time is left running; the next
    // StopRecording() ends it.
    if (!started_.Wait(kRecorderStartWaitMs)) return false;
    if (State() == kRecorderIdle) {
      Stop();
      sink_.Release();
      return false;
    }
    listener_->OnRecording(parameter_);
    return true;
  }

  void StopRecording() {
    std::lock_guard guard(control_);
    StopLocked();
  }

  [[nodiscard]] int32_t State() const { return state_.load(std::memory_order_acquire); }
  [[nodiscard]] int32_t DeviceError() const { return device_->ErrorCode(); }
  // Any thread: frames are on their way from the running device, so a
  // reader that finds the sink's ring empty is early, not at a stream's end.
  // False when the device cannot tell.
  [[nodiscard]] bool AudioDue() const { return State() != kRecorderIdle && delivery_ && delivery_->AudioDue(); }
  // Any thread: the device failed while capturing (set by the capture thread
  // before its user-interface half learns of it; cleared by StartRecording).
  // The handle is readable while it is so.
  [[nodiscard]] bool Failed() const { return failed_.IsSet(); }
  [[nodiscard]] int FailedHandle() const { return failed_.Handle(); }
  [[nodiscard]] int64_t LastPositionMs() const { return lastPositionMs_; }
  [[nodiscard]] const LLevelSet& Levels() const { return levels_; }
  [[nodiscard]] int8_t StopThreshold() const { return stopThreshold_; }

  // For tests: the per-block decision on one block, as the loop makes it.
  void ProcessBlockForTest(const float* block, int32_t frames) { ProcessBlock(block, frames); }
  void PrepareForTest(const LSoundSinkRef& sink, int32_t maxLengthMs, int8_t startThreshold, int32_t silenceLimitMs,
                      int32_t channels) {
    sink_ = sink;
    levels_.count = static_cast<uint8_t>(sink->Channels());
    maxLengthMs_ = maxLengthMs;
    startThreshold_ = startThreshold;
    stopThreshold_ = RecorderStopThreshold(startThreshold);
    silenceLimitMs_ = silenceLimitMs;
    lastPositionMs_ = FramesToMs(sink->FramesWritten(), sink->SampleRate());
    lastLoudMs_ = lastPositionMs_;
    state_.store(kRecorderRecording);
    blockFloats_ = static_cast<size_t>(channels) * kMaxCaptureBlockFrames;
    previous_.reset(new float[blockFloats_]());
    havePrevious_ = false;
  }
  [[nodiscard]] bool SplitRequestedForTest() const { return splitRequested_.load(); }

protected:
  void Run() override {
    if (!OpenDevice()) {
      state_.store(kRecorderIdle);
      sink_.Release();
      started_.Set();
      return;
    }
    const int channels = std::max<int32_t>(1, device_->Channels());
    blockFloats_ = static_cast<size_t>(channels) * static_cast<size_t>(kMaxCaptureBlockFrames);
    std::unique_ptr<float[]> current(new (std::nothrow) float[blockFloats_]());
    previous_.reset(new (std::nothrow) float[blockFloats_]());
    if (!current || !previous_) {
      state_.store(kRecorderIdle);
      device_->Close();
      started_.Set();
      return;
    }
    havePrevious_ = false;
    levelPostCounter_ = 0;
    SetCurrentThreadPriority(ThreadPriority::Highest);
    const bool running = device_->Start();
    started_.Set();

    while (running) {
      int32_t frames = 0;
      if (!device_->Read(current.get(), frames, StopHandle())) break;
      if (frames <= 0) continue;  // nothing plays
      frames = std::min(frames, kMaxCaptureBlockFrames);
      ProcessBlock(current.get(), frames);
      PostLevels(frames);
    }
    FinishLoop(current.get());
  }

private:
  void Notify() override {
    const int32_t error = device_->ErrorCode();
    std::unique_lock guard(control_);
    if (error != kDeviceErrorNone && IsRunning()) {
      Stop();
      sink_.Release();
      state_.store(kRecorderIdle);
      lastPositionMs_ = 0;
      listener_->OnError(error, parameter_);
      return;
    }
    if (splitRequested_.exchange(false)) {
      StopLocked();
      return;
    }
    guard.unlock();
    if (levelsPending_.exchange(false)) {
      // The thread goes on measuring: take the copy it published with the post.
      LLevelSet levels;
      levels.count = postedCount_.load(std::memory_order_relaxed);
      for (int i = 0; i < levels.count; ++i) levels.levels[i] = postedLevels_[i].load(std::memory_order_relaxed);
      listener_->OnPosition(postedPositionMs_.load(std::memory_order_relaxed), parameter_);
      listener_->OnLevels(levels, parameter_);
    }
    if (stateChanged_.exchange(false)) {
      const int32_t state = State();
      if (state == kRecorderWaiting) listener_->OnWaiting(parameter_);
      if (state == kRecorderRecording) listener_->OnRecording(parameter_);
    }
  }

  void StopLocked() {
    if (State() == kRecorderIdle && !IsRunning()) {
      Stop();  // reaps a thread that ended on a failed open
      return;
    }
    Stop();
    sink_.Release();
    lastPositionMs_ = 0;
    state_.store(kRecorderIdle);
    listener_->OnStopped(parameter_);
  }

  [[nodiscard]] bool OpenDevice() {
    if (device_->Open(sink_)) return true;
    if (device_->ErrorCode() != kDeviceErrorNoFormat) return false;
    // The device offers nothing in the sink's format: take its own rate and
    // let a converter feed the sink.
    const int32_t rate = device_->DeviceRate(sink_->SampleRate());
    sink_ = ConvertSink(sink_, rate, sink_->Channels());
    device_->ClearError();
    return device_->Open(sink_);
  }

  void ProcessBlock(const float* block, int32_t n) {
    const int channels = sink_->Channels();
    for (int i = 0; i < levels_.count; ++i) levels_.levels[i] = PeakLevel(block, i, n, channels);
    const int8_t m = MaxLevel(levels_);
    const size_t blockFloats = static_cast<size_t>(n) * static_cast<size_t>(channels);

    if (State() == kRecorderRecording) {
      sink_->Write(block, n);
      const int64_t pos = FramesToMs(sink_->FramesWritten(), sink_->SampleRate());
      if (m >= stopThreshold_) {
        lastLoudMs_ = pos;
        lastPositionMs_ = pos;
      } else if (pos - lastLoudMs_ > silenceLimitMs_) {
        // lastPositionMs_ is still where the previous block ended.
        sink_->Truncate(MsToFrames(lastPositionMs_ + kRecorderTailMs, sink_->SampleRate()));
        std::memcpy(previous_.get(), block, std::min(blockFloats, blockFloats_) * sizeof(float));
        havePrevious_ = true;
        state_.store(kRecorderWaiting);
        stateChanged_.store(true);
      } else {
        lastPositionMs_ = pos;
      }
      if (maxLengthMs_ > 0 && pos > maxLengthMs_) splitRequested_.store(true);
      return;
    }
    if (State() != kRecorderWaiting) return;
    if (m < startThreshold_) {
      std::memcpy(previous_.get(), block, std::min(blockFloats, blockFloats_) * sizeof(float));
      havePrevious_ = true;
      return;
    }
    const int32_t half = n / 2;
    for (int i = 0; i < levels_.count; ++i) levels_.levels[i] = PeakLevel(block, i, half, channels);
    if (MaxLevel(levels_) >= startThreshold_ && havePrevious_) {
      sink_->Write(previous_.get() + static_cast<size_t>(half) * channels, n - half);
    }
    sink_->Write(block, n);
    state_.store(kRecorderRecording);
    stateChanged_.store(true);
  }

  void PostLevels(int32_t frames) {
    // Levels and positions go only to a listener, and the default one ignores
    // them: without a listener a post only wakes the user-interface thread,
    // unless a split waits for its user-interface half.
    if (listener_ == &DefaultListener() && !splitRequested_.load()) return;
    // Plain inputs deliver 100 ms blocks and post each; the streaming entry's
    // blocks are short, so it posts about 20 times a second.
    const int32_t rate = sink_->SampleRate();
    if (device_->Spec().kind != kDeviceKindStreaming || rate / frames / 20 < levelPostCounter_) {
      postedPositionMs_.store(lastPositionMs_, std::memory_order_relaxed);
      postedCount_.store(levels_.count, std::memory_order_relaxed);
      for (int i = 0; i < levels_.count; ++i) postedLevels_[i].store(levels_.levels[i], std::memory_order_relaxed);
      levelsPending_.store(true);
      [[maybe_unused]] const bool posted = notifier_.Post();
      levelPostCounter_ = 0;
    } else {
      ++levelPostCounter_;
    }
  }

  void FinishLoop(float* buffer) {
    if (device_->ErrorCode() != kDeviceErrorNone) {
      // The user-interface half stops the thread and reports the error; a
      // reader of the sink may learn of it at once (Failed, FailedHandle).
      failed_.Set();
      [[maybe_unused]] const bool posted = notifier_.Post();
      WaitStop(kWaitInfinite);
    }
    device_->Stop();
    if (State() == kRecorderRecording) {
      for (int32_t frames = device_->Drain(buffer); frames > 0; frames = device_->Drain(buffer)) {
        sink_->Write(buffer, frames);
      }
    }
    if (autotrim_) sink_->Truncate(MsToFrames(lastLoudMs_ + kRecorderTailMs, sink_->SampleRate()));
    state_.store(kRecorderIdle);
    splitRequested_.store(false);
    levelsPending_.store(false);
    sink_.Release();
    stateChanged_.store(true);
    device_->Close();
    previous_.reset();
  }

  static LSoundRecorderListener& DefaultListener() {
    static LSoundRecorderListener listener;
    return listener;
  }

  std::mutex control_;  // see Threads above
  std::unique_ptr<LCaptureDevice> device_;
  const LCaptureDelivery* delivery_;  // the device's, when it has one
  LTQN notifier_;
  LSoundRecorderListener* listener_ = &DefaultListener();
  int32_t parameter_ = 0;
  std::atomic<int32_t> state_{kRecorderIdle};
  LSoundSinkRef sink_;
  std::atomic<int64_t> lastPositionMs_{0};  // read by LastPositionMs() from other threads
  int64_t lastLoudMs_ = 0;
  LEvent started_;
  LEvent failed_;
  LLevelSet levels_;
  // What the last level post carries, published by the capture thread.
  std::atomic<int64_t> postedPositionMs_{0};
  std::atomic<uint8_t> postedCount_{0};
  std::array<std::atomic<int8_t>, kMaxLevelChannels> postedLevels_{};
  int8_t startThreshold_ = -15;
  int8_t stopThreshold_ = -19;
  int32_t maxLengthMs_ = 0;
  int32_t silenceLimitMs_ = 0;
  bool autotrim_ = false;
  std::atomic<bool> splitRequested_{false};
  std::atomic<bool> levelsPending_{false};
  std::atomic<bool> stateChanged_{false};
  int32_t levelPostCounter_ = 0;
  std::unique_ptr<float[]> previous_;
  size_t blockFloats_ = 0;
  bool havePrevious_ = false;
};

}  // namespace aurivo
