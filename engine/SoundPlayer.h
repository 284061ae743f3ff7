// LSoundPlayer<T>: plays one sound source at a time on a playback device,
// fed from the player's own thread, with position, levels and the end of the
// sound reported to the user-interface thread.
//
// States: Idle → Playing (PlayFile succeeded) ↔ Paused → Idle (StopPlay).
// When the sound has been heard to its end the player stays Playing with
// Finished() set until its owner stops it.
//
// Threads:
//   user-interface thread  every public operation, and the listener calls
//                          (delivered through the notify loop)
//   feeding thread         the player's Run(): reads blocks of the source into
//                          the device while buffers are free
//   done-handler thread    LSoundPlayerDoneHandlerThread<T>: waits until the
//                          oldest queued buffer has been heard, publishes its
//                          position and levels and frees it
// The lock serialises the device between the two workers; neither waits
// inside it except for the bounded device calls. Pause stops both workers
// and corks the output with what it holds; Resume uncorks it and starts the
// workers again, so nothing is skipped and nothing heard twice. (Dropping
// the queue and moving the source back by what the server had not played
// was exact most of the time, but the server's account of a corked stream
// now and then fell some 40 ms short, which replayed them.)
//
// Real-time contract: the feeding and done-handler passes allocate nothing.
// The device's buffers are sized when it opens, the monitor ring when the
// player is made; notifications go through LTQN with values published in
// atomics.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/Notifiers.h"
#include "app/core/WorkerThread.h"
#include "engine/FormatConvert.h"
#include "engine/Levels.h"
#include "engine/PeakLimiter.h"
#include "engine/PlayerSources.h"
#include "engine/SoundDevice.h"
#include "engine/SoundSource.h"
#include "engine/TimeText.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace aurivo {

// Output paths a playback device name may ask for by its bracketed prefix.
inline constexpr int32_t kOutputKindWaveOut = 0;
inline constexpr int32_t kOutputKindDirectSound = 1;
inline constexpr int32_t kOutputKindAsio = 2;  // never played
inline constexpr int32_t kOutputKindCoreAudio = 3;

// Player error codes besides the device's (kPlaybackError…).
inline constexpr int32_t kPlayerErrorSourceShort = 20;  // the source delivered less than it said it held

// Sources declaring a peak magnitude above this are played through the peak limiter.
inline constexpr float kPlayerPeakCeiling = kPlaybackPeakCeiling;
// Most frames handed to the device per pass.
inline constexpr int64_t kPlayerMaxPassFrames = 8192;
// A live source that has nothing yet is waited for this long per pass.
inline constexpr int32_t kPlayerLiveWaitMs = 150;
// The bounded waits of the feeding thread.
inline constexpr int32_t kPlayerBufferWaitMs = 1000;
inline constexpr int32_t kPlayerPassSleepMs = 5;
inline constexpr int32_t kPlayerUnwatchedBufferWaitMs = 5000;
// Unwatched, the done handler lets the queue play down to this much.
inline constexpr int32_t kPlayerUnwatchedReserveMs = 2000;
// The fewest milliseconds handed over in one pass while a finished source
// has anything left (more than the limiter's 1/35 s block).
inline constexpr int32_t kPlayerTailPassMs = 40;
// The sound server keeps up to 4 MiB per stream by default; the player keeps
// at most half of that queued, and never more than the device's buffers.
inline constexpr int64_t kPlayerMaxQueuedBytes = 2 * 1024 * 1024;

// The kind a stored playback device name chooses by its bracketed prefix
// (compared without regard to case); no known prefix chooses the wave-out path.
[[nodiscard]] int32_t OutputKindOfName(const std::string& name);

// What went wrong, as one line for a person (English; the windows have their own).
[[nodiscard]] const char* PlayerErrorText(int32_t code);

// False when there is nothing to play on: no sound server, or one without
// an output.
[[nodiscard]] bool AnyPlaybackDevice(LSoundDevices& devices);
// The same asked of the server once, without following it.
[[nodiscard]] bool AnyPlaybackDevice();

// Receives the player's events on the user-interface thread. The default
// implementation ignores all of them.
class LSoundPlayerListener {
public:
  virtual ~LSoundPlayerListener() = default;
  // A buffer has been heard: the source position after it, and its peak levels.
  virtual void OnPlayPosition(int64_t frame, const LLevelSet& levels) { (void)frame, (void)levels; }
  // The source is exhausted; the output still plays what is queued.
  virtual void OnPlayDraining() {}
  // Everything has been heard (the player stays Playing until stopped).
  virtual void OnPlayFinished() {}
  // The device or the source failed while playing; the player has stopped.
  virtual void OnPlayError(int32_t code) { (void)code; }
  // The owner's half: playback started (with the source's length in
  // frames) and stopped (with the last position heard).
  virtual void OnPlayStarted(int64_t lengthFrames) { (void)lengthFrames; }
  virtual void OnPlayStopped(int64_t positionFrames) { (void)positionFrames; }
};

template <class T>
class LSoundPlayer;

// The done-handler thread: reports finished buffers and frees them.
template <class T>
class LSoundPlayerDoneHandlerThread final : public LWorkerThread {
public:
  explicit LSoundPlayerDoneHandlerThread(LSoundPlayer<T>& player)
      : LWorkerThread("LSoundPlayerDone"), player_(player) {}
  ~LSoundPlayerDoneHandlerThread() override { Stop(); }

protected:
  void Run() override { player_.RunDoneHandler(*this); }

private:
  LSoundPlayer<T>& player_;
};

template <class T = LSoundPlayerListener>
class LSoundPlayer final : public LWorkerThread, private LTQNOwner {
public:
  // The device is owned; `loop` is the user-interface thread's notify loop.
  LSoundPlayer(std::unique_ptr<LPlaybackDevice> device, LNotifyLoop& loop)
      : LWorkerThread("LSoundPlayer"), device_(std::move(device)), notifier_(loop, *this), doneHandler_(*this) {}
  ~LSoundPlayer() override {
    StopPlay();
    Stop();
  }

  // Whether anything watches the playback (on by default): position and
  // level reports after every buffer heard, and the monitor ring. A player
  // nobody watches (aurivo-tool play) hands the output long buffers, keeps
  // no monitor, measures no levels, and lets the queue play down to
  // kPlayerUnwatchedReserveMs before it frees the heard buffers and refills
  // them in one go: a wake-up of each worker every few seconds.
  // Takes effect from the next PlayFile.
  void SetWatched(bool on) {
    watched_ = on;
    device_->SetWatched(on);
  }

  void SetListener(T* listener) {
    listener_ = listener ? static_cast<LSoundPlayerListener*>(listener) : &DefaultListener();
  }

  // Stops any playback and plays on the named output from now on (a
  // bracketed prefix chooses the kind; all kinds play through the device).
  void SelectOutput(const std::string& deviceName) {
    StopPlay();
    deviceName_ = deviceName;
    kind_ = OutputKindOfName(deviceName);
  }
  [[nodiscard]] int32_t OutputKind() const { return kind_; }

  // Plays `source` from its current position. False when it is missing or
  // flagged, or the output cannot be opened in its format nor a converted one.
  [[nodiscard]] bool PlayFile(LSoundSourceRef source) {
    StopPlay();
    lastError_ = 0;
    if (!source->Usable()) return false;
    if (kind_ == kOutputKindAsio) return false;
    LSoundSourceRef chain = source;
    // A source that may reach full scale (or says nothing of its peaks)
    // goes through the limiter, so no sample wraps on a 16-bit output.
    limiter_ = nullptr;
    if (source->Resolution() > kPlayerPeakCeiling) {
      chain = MakeSource<LPeakLimiter>(chain, kPlayerPeakCeiling);
      limiter_ = static_cast<LPeakLimiter*>(chain.Get());
    }
    if (watched_) chain = MakeSource<LMonitorTapSource>(chain, ring_);
    positionReports_ = watched_;
    // The output starts at the player's volume (nothing plays at another first).
    device_->SetVolume(volumeDb_);
    if (!device_->Open(deviceName_, chain, false)) {
      if (device_->ErrorCode() != kPlaybackErrorNoFormat) return Refuse(device_->ErrorCode());
      // The output refused the format: offer it its own rate, and at most
      // the channels a stream may have.
      const int32_t rate = device_->DeviceRate(44100);
      const int channels = std::min(chain->Channels(), kPlayerMaxOutputChannels);
      if (rate == chain->SampleRate() && channels == chain->Channels()) return Refuse(kPlaybackErrorNoFormat);
      chain = ConvertSource(chain, rate, channels);
      if (!chain->Usable() || !device_->Open(deviceName_, chain, false)) return Refuse(device_->ErrorCode());
    }
    source_ = std::move(source);
    chain_ = std::move(chain);
    if (!StartWorkers()) {
      StopPlay();
      return Refuse(kPlaybackErrorWriteFailed);
    }
    if (device_->ErrorCode() != 0) {
      const int32_t code = device_->ErrorCode();
      StopPlay();
      return Refuse(code);
    }
    playing_.store(true, std::memory_order_release);
    listener_->OnPlayStarted(source_->End());
    return true;
  }

  void StopPlay() {
    Stop();  // the feeding thread stops the done handler as it leaves
    doneHandler_.Stop();
    device_->Close();
    chain_.Release();
    source_.Release();
    ring_.Clear();
    finished_.store(false);
    draining_.store(false);
    positionPending_.store(false);
    paused_ = false;
    if (playing_.exchange(false)) listener_->OnPlayStopped(position_.load(std::memory_order_acquire));
  }

  // Holds the output where it is: the workers stop and the stream is
  // corked with what it has queued, so that Resume plays on from the very
  // next frame. The position shown is what the server had played.
  void PausePlay() {
    if (!IsPlaying() || paused_) return;
    Stop();
    doneHandler_.Stop();
    device_->Pause(true);
    const int64_t notHeard = std::max<int64_t>(0, device_->FramesNotHeard());
    // In the source's frames when the chain keeps its rate; otherwise the
    // last buffer heard says it well enough.
    if (chain_->SampleRate() == source_->SampleRate())
      position_.store(std::max<int64_t>(0, chain_->Position() - notHeard), std::memory_order_release);
    positionPending_.store(false);
    paused_ = true;
  }

  // Plays on from the first frame not heard before the pause.
  [[nodiscard]] bool ResumePlay() {
    if (!IsPlaying() || !paused_) return false;
    device_->Pause(false);
    if (device_->ErrorCode() != 0 || !StartWorkers(false)) {
      const int32_t code = device_->ErrorCode();
      StopPlay();
      return Refuse(code);
    }
    paused_ = false;
    return true;
  }

  // Signed whole dB; −127 is silence. Applies now and to later starts.
  // The device keeps it for every later open.
  void SetPlayVolume(int8_t dB) {
    volumeDb_ = dB;
    std::lock_guard guard(lock_);
    device_->SetVolume(dB);
  }

  [[nodiscard]] bool IsPlaying() const { return playing_.load(std::memory_order_acquire); }
  [[nodiscard]] bool IsPaused() const { return IsPlaying() && paused_; }
  [[nodiscard]] bool IsStopped() const { return !IsPlaying() || finished_.load(std::memory_order_acquire); }
  [[nodiscard]] bool Finished() const { return finished_.load(std::memory_order_acquire); }
  [[nodiscard]] bool Draining() const { return draining_.load(std::memory_order_acquire); }
  // The last position heard, in frames of the source handed to PlayFile.
  [[nodiscard]] int64_t Position() const { return position_.load(std::memory_order_acquire); }
  [[nodiscard]] int32_t SampleRate() const { return chain_->SampleRate(); }
  // The error that ended the last playback or start (0: none).
  [[nodiscard]] int32_t LastError() const { return lastError_; }
  [[nodiscard]] const LMonitorRing& Monitor() const { return ring_; }
  [[nodiscard]] LPlaybackDevice& Device() { return *device_; }

  // For tests: opens a paused output for `source` without starting the
  // workers; FeedPassForTest then runs one pass of the feeding loop as Run()
  // makes it (without its sleep), false when the loop would leave.
  [[nodiscard]] bool OpenForTest(LSoundSourceRef source) {
    StopPlay();
    limiter_ = nullptr;
    source_ = source;
    chain_ = MakeSource<LMonitorTapSource>(source, ring_);
    return device_->Open(deviceName_, chain_, true);
  }
  [[nodiscard]] bool FeedPassForTest() { return FeedPass(); }

protected:
  // The feeding thread.
  void Run() override {
    SetCurrentThreadPriority(ThreadPriority::AboveNormal);
    if (!doneHandler_.Start(ThreadPriority::AboveNormal)) {
      Fail(kPlaybackErrorWriteFailed);
    } else {
      while (!IsStopRequested() && FeedPass()) {
      }
    }
    feederEnded_.Set();
    bufferWritten_.Reset();
    doneHandler_.Stop();
  }

private:
  friend class LSoundPlayerDoneHandlerThread<T>;
  static constexpr int kPlayerMaxOutputChannels = 32;

  // One pass of the feeding loop; false to leave it.
  bool FeedPass() {
    std::unique_lock guard(lock_);
    bufferDone_.Reset();
    int64_t remaining = Remaining();
    if (remaining < 1) {
      if (chain_->ProducerAttached()) {
        guard.unlock();
        (void)chain_->WaitForData(kPlayerLiveWaitMs);
        return true;
      }
      if (device_->QueuedBuffers() == 0) {
        draining_.store(false);
        finished_.store(true, std::memory_order_release);
        Post(pendingFinished_);
        return false;
      }
      if (!draining_.exchange(true)) {
        device_->Drain();
        Post(pendingDraining_);
      }
      guard.unlock();
      return WaitBuffer();
    }
    if (device_->QueuedBuffers() >= QueueLimit()) {
      guard.unlock();
      return WaitBuffer();
    }
    const int32_t frames = PassFrames(remaining);
    const int64_t before = chain_->Position();
    const int64_t sourceBefore = source_->Position();
    if (!device_->Write(frames)) return Fail(device_->ErrorCode());
    // A file cut short under its reader delivers silence in place of the
    // frames it promised, and its position stops: say so instead of playing
    // silence for ever. Stages that read ahead (the limiter) or count what
    // they deliver (converters) hide that from the chain's end, so the
    // source handed in is watched as well. A source whose length was an
    // estimate ends where its position stopped, and is no error.
    const int64_t after = chain_->Position();
    const int64_t sourceAfter = source_->Position();
    if (!chain_->ProducerAttached() && ((!limiter_ && after - before < frames && chain_->End() > after) ||
                                        (sourceAfter == sourceBefore && source_->End() > sourceAfter)))
      return Fail(kPlayerErrorSourceShort);
    // Where the source handed in stands once this buffer is heard: stages
    // that do not move through the recording one frame per frame (a cue
    // stream, a reverse source, a converter) have their own positions.
    timeline_[(timelineHead_ + timelineCount_) % timeline_.size()] = sourceAfter;
    timelineCount_ = std::min<int32_t>(timelineCount_ + 1, static_cast<int32_t>(timeline_.size()));
    bufferWritten_.Set();
    guard.unlock();
    // Watched, a pass hands over one buffer and rests. Unwatched, the free
    // buffers are filled at once, and the pass after waits for one.
    if (positionReports_) WaitStop(kPlayerPassSleepMs);
    return true;
  }

  // Frames still to hand over this pass (at most kPlayerMaxPassFrames). Every
  // stage reports positions at its input's pace, so the chain's own end and
  // position tell; a stage that reads ahead (a stretcher's last window) may
  // report a position past the end, which means there is nothing more.
  [[nodiscard]] int64_t Remaining() {
    const int64_t remaining = chain_->End() - chain_->Position();
    return std::clamp<int64_t>(remaining, 0, std::max<int64_t>(kPlayerMaxPassFrames, device_->BufferFrames()));
  }

  // What one pass hands over: what is left, at most a buffer. Near the end
  // a stage's position may lag what it delivers (the limiter's last block
  // moves it by its share of real frames, a slow stretcher by half), and
  // feeding exactly what it says is left would end a sound in dozens of
  // tiny buffers, fewer frames than the server wants before it plays on.
  // So a finished source gets at least kPlayerTailPassMs; past its end it
  // reads silence. A live source has only what it has.
  [[nodiscard]] int32_t PassFrames(int64_t remaining) {
    const int64_t buffer = device_->BufferFrames();
    if (!chain_->ProducerAttached())
      remaining = std::max(remaining, int64_t{chain_->SampleRate()} * kPlayerTailPassMs / 1000);
    return static_cast<int32_t>(std::min(remaining, buffer));
  }

  // Until the done handler frees a buffer (it always says so, and when it
  // leaves); unwatched it does so seldom, and a wake-up without news is cost.
  bool WaitBuffer() {
    const int32_t ms = positionReports_ ? kPlayerBufferWaitMs : kPlayerUnwatchedBufferWaitMs;
    return WaitStopOr(bufferDone_.Handle(), ms) != kWaitStopped;
  }

  [[nodiscard]] int32_t QueueLimit() const {
    const int64_t bufferBytes = int64_t{device_->BufferFrames()} * std::max(1, device_->FrameBytes());
    return static_cast<int32_t>(std::clamp<int64_t>(kPlayerMaxQueuedBytes / std::max<int64_t>(1, bufferBytes), 2,
                                                    device_->BufferCount()));
  }

  // The done-handler thread's body.
  void RunDoneHandler(LWorkerThread& self) {
    for (;;) {
      bufferWritten_.Reset();
      int32_t waitMs = 10;
      int32_t freed = 0;
      int64_t aheadFrames = 0;
      LPlaybackDevice::LPollResult result;
      {
        std::lock_guard guard(lock_);
        // Every buffer heard by now (one at a time while reporting).
        while ((result = device_->PollFinished(&waitMs)) == LPlaybackDevice::LPollResult::kFinished) {
          Publish();
          ++freed;
          if (positionReports_) break;
        }
        if (!positionReports_ && result == LPlaybackDevice::LPollResult::kWaiting) {
          // What the output has yet to play: what it holds, and what the
          // feeder adds at once to the buffers just freed, unless the source
          // ends first. Counted in frames, not buffers: the last ones of a
          // sound may be short, and many.
          const int64_t left = std::max<int64_t>(0, chain_->End() - chain_->Position());
          const int64_t room = int64_t{QueueLimit() - device_->QueuedBuffers()} * device_->BufferFrames();
          aheadFrames = device_->FramesNotHeard() + std::min(left, std::max<int64_t>(0, room));
        }
      }
      if (freed > 0) {
        bufferDone_.Set();
        if (positionReports_) {
          Post(positionPending_);
          continue;
        }
      }
      switch (result) {
        case LPlaybackDevice::LPollResult::kFinished:
          continue;
        case LPlaybackDevice::LPollResult::kGone:
          Fail(device_->ErrorCode());
          bufferDone_.Set();
          return;
        case LPlaybackDevice::LPollResult::kNothingQueued:
          if (self.WaitStopOr(bufferWritten_.Handle(), kPlayerBufferWaitMs) == kWaitStopped) return;
          break;
        case LPlaybackDevice::LPollResult::kWaiting: {
          int32_t sleepMs = std::min(waitMs, 100);
          if (!positionReports_) {
            // Until only kPlayerUnwatchedReserveMs of the queue is left to
            // play, so that one wake-up frees most of it and the feeder
            // refills it in one go; at least until the oldest buffer has
            // been heard.
            const int64_t untilEmpty = FramesToMs(aheadFrames, std::max(1, chain_->SampleRate()));
            sleepMs = static_cast<int32_t>(
                std::clamp<int64_t>(untilEmpty - kPlayerUnwatchedReserveMs, waitMs, kPlayerUnwatchedBufferWaitMs));
          }
          if (self.WaitStop(sleepMs)) return;
          break;
        }
      }
    }
  }

  // Lock held: the position and levels of the buffer just heard.
  void Publish() {
    const LLevelSet levels = device_->Levels();
    postedCount_.store(levels.count, std::memory_order_relaxed);
    for (int i = 0; i < levels.count; ++i) postedLevels_[i].store(levels.levels[i], std::memory_order_relaxed);
    int64_t position = device_->Position();
    if (timelineCount_ > 0) {
      position = timeline_[timelineHead_];
      timelineHead_ = (timelineHead_ + 1) % static_cast<int32_t>(timeline_.size());
      --timelineCount_;
    }
    position_.store(position, std::memory_order_release);
  }

  void Post(std::atomic<bool>& pending) {
    pending.store(true, std::memory_order_release);
    [[maybe_unused]] const bool posted = notifier_.Post();
  }

  bool Fail(int32_t code) {
    error_.store(code == 0 ? kPlaybackErrorWriteFailed : code, std::memory_order_release);
    Post(pendingError_);
    return false;
  }

  bool Refuse(int32_t code) {
    lastError_ = code;
    return false;
  }

  // `fresh`: a new output, nothing queued (the timeline starts afresh).
  bool StartWorkers(bool fresh = true) {
    if (fresh) timelineHead_ = timelineCount_ = 0;
    feederEnded_.Reset();
    bufferWritten_.Reset();
    bufferDone_.Reset();
    error_.store(0);
    return Start(ThreadPriority::Normal);
  }

  // User-interface thread: what the workers posted.
  void Notify() override {
    if (pendingError_.exchange(false)) {
      const int32_t code = error_.load(std::memory_order_acquire);
      if (code != 0 && IsPlaying()) {
        StopPlay();
        lastError_ = code;
        listener_->OnPlayError(code);
        return;
      }
    }
    if (!IsPlaying() || paused_) return;
    if (positionPending_.exchange(false)) {
      LLevelSet levels;
      levels.count = postedCount_.load(std::memory_order_relaxed);
      for (int i = 0; i < levels.count; ++i) levels.levels[i] = postedLevels_[i].load(std::memory_order_relaxed);
      listener_->OnPlayPosition(position_.load(std::memory_order_acquire), levels);
    }
    if (pendingDraining_.exchange(false)) listener_->OnPlayDraining();
    if (pendingFinished_.exchange(false)) listener_->OnPlayFinished();
  }

  static LSoundPlayerListener& DefaultListener() {
    static LSoundPlayerListener listener;
    return listener;
  }

  std::unique_ptr<LPlaybackDevice> device_;
  LTQN notifier_;
  LSoundPlayerListener* listener_ = &DefaultListener();
  std::string deviceName_;
  int32_t kind_ = kOutputKindWaveOut;
  LMonitorRing ring_;
  LSoundSourceRef source_;  // as handed to PlayFile
  LSoundSourceRef chain_;   // what the device reads: limiter, tap, converter
  LPeakLimiter* limiter_ = nullptr;  // in chain_, when inserted
  std::mutex lock_;         // the device, between the two workers
  LEvent bufferWritten_;    // a block was handed to the device
  LEvent bufferDone_;       // a queued buffer was heard and freed
  LEvent feederEnded_;
  std::atomic<bool> playing_{false};
  bool paused_ = false;
  std::atomic<bool> finished_{false};
  std::atomic<bool> draining_{false};
  bool watched_ = true;
  bool positionReports_ = true;  // watched_ as of the last PlayFile
  int8_t volumeDb_ = 0;
  int32_t lastError_ = 0;
  // Published by the workers for the user-interface thread.
  std::atomic<int64_t> position_{0};
  std::atomic<uint8_t> postedCount_{0};
  std::array<std::atomic<int8_t>, kMaxLevelChannels> postedLevels_{};
  std::atomic<int32_t> error_{0};
  std::atomic<bool> positionPending_{false};
  std::atomic<bool> pendingDraining_{false};
  std::atomic<bool> pendingFinished_{false};
  std::atomic<bool> pendingError_{false};
  // Source positions of the buffers queued, oldest first (lock held).
  std::array<int64_t, 64> timeline_{};
  int32_t timelineHead_ = 0;
  int32_t timelineCount_ = 0;
  LSoundPlayerDoneHandlerThread<T> doneHandler_;
};

}  // namespace aurivo
