#include "engine/RecordingSession.h"

#include <algorithm>
#include <array>
#include <span>
#include <cstring>
#include <thread>

#include "app/core/SettingsKeys.h"
#include "engine/FormatConvert.h"
#include "engine/TimeText.h"

namespace aurivo {
namespace {

// Floats cleared from a block when its stream ends.
constexpr size_t kClearFloats = 32768;
// A post the queue refuses is retried this often before it is dropped;
// a queue that stays full means the receiver has stopped pumping.
constexpr int kPostRetries = 1000;

bool IsOn(RecordingMode mode) {
  return mode == RecordingMode::Armed || mode == RecordingMode::Recording || mode == RecordingMode::Paused ||
         mode == RecordingMode::Waiting;
}

}  // namespace

LLevelSet UnpackLevels(uint64_t packed) {
  LLevelSet set;
  set.count = static_cast<uint8_t>(packed & 0xFF);
  set.levels[0] = static_cast<int8_t>(static_cast<uint8_t>(packed >> 8));
  set.levels[1] = static_cast<int8_t>(static_cast<uint8_t>(packed >> 16));
  return set;
}

LRecordingSession::LRecordingSession(std::unique_ptr<LCaptureDevice> mainDevice,
                                     std::unique_ptr<LCaptureDevice> microphoneDevice, LSoundDevices& devices,
                                     LRecordingOutputs& outputs, const LSettingsStore& store, LNotifyLoop& loop)
    : LWorkerThread("LRecordingSession"),
      mainRecorder_(std::move(mainDevice), loop),
      microphoneRecorder_(std::move(microphoneDevice), loop),
      devices_(devices),
      outputs_(outputs),
      store_(store),
      mainBlock_(new float[kBlockFloats]()),
      microphoneBlock_(new float[kBlockFloats]()),
      mixBlock_(new float[kBlockFloats]()) {
  mainLevels_.count = 0;
  microphoneLevels_.count = 0;
}

LRecordingSession::~LRecordingSession() {
  StopSession();
  microphoneRecorder_.StopRecording();
  output_.Release();
}

bool LRecordingSession::StartSession(LNotifyTarget& notify) {
  notify_ = &notify;
  savedPlaybackDevice_ = devices_.DefaultPlaybackName();
  seenPlaybackChanges_ = devices_.DefaultPlaybackChanges();

  LCaptureDevice& device = mainRecorder_.Device();
  if (!device.Apply(device.SelectByName(kStreamingEntryName, kStreamingChannel))) {
    running_ = false;
    StopSession();
    return false;
  }
  if (microphoneRecorder_.State() == kRecorderIdle) {
    LCaptureDevice& microphone = microphoneRecorder_.Device();
    [[maybe_unused]] const bool applied = microphone.Apply(
        LoadDeviceSelection(microphone, store_, settings::kSoundInDevice));
  }

  mainRing_ = std::make_shared<LSampleRing>();
  mainRingSink_ = MakeSink<LRingSink>(mainRing_);
  if (!mainRecorder_.StartRecording(mainRingSink_, 0, kStartThreshold, kSilenceLimitMs)) {
    running_ = false;
    StopSession();
    return false;
  }
  if (!PrepareMainSource()) {
    StopSession();
    return false;
  }
  idlePolls_ = 0;
  framesInFile_ = 0;
  streamActive_ = newStream_ = streamEnded_ = deviceChanged_ = false;
  if (!Start(ThreadPriority::Normal)) {
    StopSession();
    return false;
  }
  running_ = true;
  return true;
}

void LRecordingSession::PrepareForTest(LNotifyTarget& notify) {
  notify_ = &notify;
  mainRing_ = std::make_shared<LSampleRing>();
  mainRingSink_ = MakeSink<LRingSink>(mainRing_);
  [[maybe_unused]] const bool prepared = PrepareMainSource();
}

bool LRecordingSession::PrepareMainSource() {
  format_ = outputs_.Prepare();
  mainSource_ = ConvertSource(MakeSource<LRingSource>(mainRing_), format_.sampleRate, format_.channels);
  return mainSource_->Usable();
}

void LRecordingSession::StopSession() {
  Stop();
  mainSource_.Release();
  savedPlaybackDevice_.clear();
  running_ = false;
  streamActive_ = false;
  mainRecorder_.StopRecording();
  mainRingSink_.Release();
}

void LRecordingSession::Run() {
  idlePolls_ = 0;
  framesInFile_ = 0;
  streamActive_ = newStream_ = streamEnded_ = false;
  // A running stream is drained pass after pass; the stop handle is looked
  // at while sleeping, and between busy passes only now and then (each look
  // is a system call).
  constexpr int kBusyPassesPerStopCheck = 8;
  int busyPasses = 0;
  bool stop = IsStopRequested();
  while (!stop) {
    if (!Pass()) {
      busyPasses = 0;
      // A stream's end is three empty polls 50 ms apart; between streams
      // nothing needs a poll.
      stop = streamActive_ ? WaitStop(kPollMs) : WaitIdle();
    } else if (++busyPasses >= kBusyPassesPerStopCheck) {
      busyPasses = 0;
      stop = IsStopRequested();
    }
  }
  StopMicrophone();
  // A stopped session writes nothing more: its file gets its final header now
  // rather than whenever the next session replaces it.
  FinishOutput();
}

bool LRecordingSession::WaitIdle() {
  std::array<WaitHandle, 3> handles{};
  size_t count = 0;
  const int changes = devices_.ChangeHandle();
  if (changes >= 0) handles[count++] = changes;
  if (running_.load()) handles[count++] = mainRecorder_.FailedHandle();
  const bool ringLive = mainRing_->WriterAttached();
  if (ringLive) {
    if (!mainRing_->BeginReaderWait(seenWrites_)) {
      mainRing_->EndReaderWait();
      return IsStopRequested();  // audio came during the pass: look again at once
    }
    handles[count++] = mainRing_->ReaderWaitHandle();
  }
  const bool stopped = WaitStopOrAny(std::span<const WaitHandle>(handles.data(), count), kIdleWaitMs) == kWaitStopped;
  if (ringLive) mainRing_->EndReaderWait();
  return stopped;
}

bool LRecordingSession::Pass() {
  ++passes_;
  seenWrites_ = mainRing_->WriteCount();
  const int32_t frames = PullMain();
  const PassInput in = TakeModeAndMicrophone(frames);
  RecordingMode mode = in.mode;
  if (streamActive_) {
    if (frames > 0) MeasureAndMix(frames, in.microphone);
    mode = FollowMode(mode, frames, in.microphone);
    PostPendingLevels();
  } else if (mode == RecordingMode::StopRequest) {
    FinishOutput();
    mode = RecordingMode::Off;
  }
  if (!streamActive_ && (DefaultOutputChanged() || MainCaptureLost())) {
    deviceChanged_ = true;
    streamEnded_ = true;
    Stop();  // on the session's own thread this only asks; the loop ends after this pass
  }
  if (streamEnded_) EndStream(in.microphone);
  StoreMode(in.mode, mode);
  return frames > 0;
}

int32_t LRecordingSession::PullMain() {
  int64_t available = mainSource_->End() - mainSource_->Position();
  if (available == 1) available = 0;  // one frame is not yet a stream
  // An empty ring while the device still owes frames of a running stream
  // means they are late (a busy machine kept the server or the recorder off
  // the processor), not that the stream has stopped: such a poll is not
  // counted as empty.
  if (available > 0 || !streamActive_ || !mainRecorder_.AudioDue()) ++idlePolls_;
  int32_t frames = 0;
  if (available > 0) {
    idlePolls_ = 0;
    if (!streamActive_) {
      streamActive_ = true;
      newStream_ = true;
      Post(SessionCode::StreamStarted);
    }
    frames = static_cast<int32_t>(std::min<int64_t>(available, kBlockFrames));
    mainSource_->Read(mainBlock_.get(), frames);
  }
  if (streamActive_ && idlePolls_ >= kEndAfterPolls) {
    streamActive_ = false;
    newStream_ = false;
    streamEnded_ = true;
  }
  return frames;
}

LRecordingSession::PassInput LRecordingSession::TakeModeAndMicrophone(int32_t frames) {
  std::lock_guard guard(lock_);
  const PassInput in{mode_, microphoneOn_};
  if (in.microphone && streamActive_ && frames > 0 && microphoneSource_.Get() != nullptr) {
    const int64_t have = microphoneSource_->End() - microphoneSource_->Position();
    const int32_t take = static_cast<int32_t>(std::clamp<int64_t>(have, 0, frames));
    if (take > 0) microphoneSource_->Read(microphoneBlock_.get(), take);
    // Frames the microphone has not delivered yet count as silence.
    const size_t channels = static_cast<size_t>(format_.channels);
    std::fill(microphoneBlock_.get() + static_cast<size_t>(take) * channels,
              microphoneBlock_.get() + static_cast<size_t>(frames) * channels, 0.0f);
  }
  return in;
}

void LRecordingSession::MeasureAndMix(int32_t frames, bool microphone) {
  const int channels = format_.channels;
  const int measured = std::min(channels, 2);
  mainLevels_.count = static_cast<uint8_t>(measured);
  microphoneLevels_.count = static_cast<uint8_t>(measured);
  const bool microphoneIdle = microphoneRecorder_.State() == kRecorderIdle;
  for (int i = 0; i < measured; ++i) {
    mainLevels_.levels[i] = RmsLevel(mainBlock_.get(), i, frames, channels);
    microphoneLevels_.levels[i] = microphoneIdle ? kNoSignalLevel : RmsLevel(microphoneBlock_.get(), i, frames, channels);
  }
  levelsPending_ = true;
  const bool mix = microphone && !microphoneIdle;
  const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  for (size_t i = 0; i < samples; ++i) mixBlock_[i] = mix ? mainBlock_[i] + microphoneBlock_[i] : mainBlock_[i];
}

RecordingMode LRecordingSession::FollowMode(RecordingMode mode, int32_t frames, bool microphone) {
  // Closing comes before opening, so a stream that begins while the mode
  // waits for it gets its output and its first block in this pass.
  if (mode == RecordingMode::StopRequest) {
    StopMicrophone();
    FinishOutput();
    mode = RecordingMode::Off;
    framesInFile_ = 0;
    Post(SessionCode::RecordedTime, 0);
  } else if (mode == RecordingMode::Waiting) {
    // An output opened for the stream now running stays: the previous
    // stream's output was finished when that stream ended.
    mode = outputOpen_ ? RecordingMode::Recording : RecordingMode::Armed;
  }
  if ((newStream_ && mode == RecordingMode::Recording) || mode == RecordingMode::Armed) {
    mode = OpenOutput() ? RecordingMode::Recording : RecordingMode::Off;
    framesInFile_ = 0;
    newStream_ = false;
    if (microphone) StartMicrophone();
  }
  if (frames > 0 && mode == RecordingMode::Recording) {
    output_->Write(mixBlock_.get(), frames);
    framesInFile_ += frames;
    Post(SessionCode::RecordedTime, static_cast<uint64_t>(FramesToMs(framesInFile_, format_.sampleRate)));
    // A failed write (a full disk, an encoder gone) ends the file here, with
    // what reached it, rather than streaming into a sink that drops it all.
    if (output_->Failed()) {
      const LOutputFailure reason = outputs_.Diagnose();
      if (microphone) StopMicrophone();
      FinishOutput();
      Post(SessionCode::OutputFailed, static_cast<uint64_t>(reason));
      mode = RecordingMode::Off;
    }
  }
  return mode;
}

void LRecordingSession::EndStream(bool microphone) {
  if (microphone) StopMicrophone();
  FinishOutput();
  streamEnded_ = newStream_ = streamActive_ = false;
  Post(deviceChanged_ ? SessionCode::DeviceChanged : SessionCode::StreamEnded);
  std::fill(mainBlock_.get(), mainBlock_.get() + kClearFloats, 0.0f);
}

void LRecordingSession::StoreMode(RecordingMode seen, RecordingMode mode) {
  // A mode the user interface set during the pass wins; a pause keeps the
  // session's new mode to resume to.
  std::lock_guard guard(lock_);
  if (mode_ == seen) {
    mode_ = mode;
  } else if (mode_ == RecordingMode::Paused) {
    resumeMode_ = mode;
  }
}

void LRecordingSession::PostPendingLevels() {
  if (!levelsPending_) return;
  levelsPending_ = false;
  Post(SessionCode::Levels, PackLevels(mainLevels_), static_cast<int64_t>(PackLevels(microphoneLevels_)));
}

bool LRecordingSession::OpenOutput() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string text;
  LSoundSinkRef sink = outputs_.Open(local, text);
  output_ = sink;  // the previous output (normally a null sink) is released here
  outputOpen_ = false;
  if (output_->Failed()) {
    output_.Release();
    Post(SessionCode::OutputFailed, static_cast<uint64_t>(outputs_.Diagnose()));
    return false;
  }
  outputOpen_ = true;
  Post(SessionCode::OutputOpened, 0, 0, &text);
  return true;
}

void LRecordingSession::FinishOutput() {
  if (outputOpen_ && !output_->Failed() && format_.minimumFrames > 0 &&
      output_->FramesWritten() < format_.minimumFrames) {
    std::fill(mixBlock_.get(), mixBlock_.get() + static_cast<size_t>(kBlockFrames) * format_.channels, 0.0f);
    output_->Write(mixBlock_.get(), format_.minimumFrames);
  }
  output_.Release();
  outputOpen_ = false;
}

void LRecordingSession::StartMicrophone() {
  std::lock_guard control(microphoneControl_);
  if (microphoneRecorder_.State() != kRecorderIdle) return;
  // The ring is made on first use, and again when the output format has
  // changed since (a new session after the options): its source delivers
  // the output's rate and channels.
  if (!microphoneRing_ || microphoneFormat_.sampleRate != format_.sampleRate ||
      microphoneFormat_.channels != format_.channels) {
    microphoneRing_ = std::make_shared<LSampleRing>();
    microphoneRingSink_ = MakeSink<LRingSink>(microphoneRing_);
    LSoundSourceRef source =
        ConvertSource(MakeSource<LRingSource>(microphoneRing_), format_.sampleRate, format_.channels);
    microphoneFormat_ = format_;
    std::lock_guard guard(lock_);
    microphoneSource_ = source;
  }
  // Audio left from an earlier stream would be mixed into this one.
  {
    std::lock_guard guard(lock_);
    const int64_t stale = microphoneSource_->End();
    if (stale > microphoneSource_->Position()) microphoneSource_->Seek(stale);
  }
  [[maybe_unused]] const bool started =
      microphoneRecorder_.StartRecording(microphoneRingSink_, 0, kStartThreshold, kSilenceLimitMs);
}

void LRecordingSession::StopMicrophone() {
  {
    std::lock_guard control(microphoneControl_);
    microphoneRecorder_.StopRecording();
  }
  std::fill(microphoneBlock_.get(), microphoneBlock_.get() + kClearFloats, 0.0f);
  microphoneLevels_.count = 0;
  for (auto& level : microphoneLevels_.levels) level = kNoSignalLevel;
}

bool LRecordingSession::MainCaptureLost() const {
  // The main recorder stops only with the session, or when its device failed
  // (a sound server that went away, even one back at once under the same
  // output name): then nothing more will come, and the session ends as on a
  // change of output so that its owner starts it again.
  return running_.load() && (mainRecorder_.Failed() || mainRecorder_.State() == kRecorderIdle);
}

bool LRecordingSession::DefaultOutputChanged() {
  devices_.ResetChangeHandle();  // before the count, so a change after it wakes the idle wait
  const uint64_t changes = devices_.DefaultPlaybackChanges();
  if (changes == seenPlaybackChanges_) return false;
  seenPlaybackChanges_ = changes;
  return devices_.DefaultPlaybackName() != savedPlaybackDevice_;
}

void LRecordingSession::Post(SessionCode code, uint64_t word, int64_t value, const std::string* text) {
  // A block's levels go out just before the next code of the pass (normally
  // its recorded time), so the receiver wakes once for both, in the order
  // measured.
  if (code != SessionCode::Levels) PostPendingLevels();
  if (!notify_) return;
  const uint32_t message = SessionMessage(code);
  // Levels and times are superseded by the next block: one try is enough.
  const int tries = (code == SessionCode::Levels || code == SessionCode::RecordedTime) ? 1 : kPostRetries;
  for (int i = 0; i < tries; ++i) {
    // A refused post frees its payload, so each try carries a fresh copy.
    std::unique_ptr<LNotifyPayload> payload;
    if (text) payload = std::make_unique<LSessionText>(*text);
    if (notify_->PostMessage(message, word, value, std::move(payload))) return;
    std::this_thread::yield();
  }
}

void LRecordingSession::SetMode(RecordingMode mode) {
  std::lock_guard guard(lock_);
  mode_ = mode;
}

RecordingMode LRecordingSession::Mode() const {
  std::lock_guard guard(lock_);
  return mode_;
}

void LRecordingSession::Pause() {
  std::lock_guard guard(lock_);
  if (mode_ != RecordingMode::Paused) resumeMode_ = mode_;
  mode_ = RecordingMode::Paused;
}

void LRecordingSession::Resume() {
  std::lock_guard guard(lock_);
  mode_ = resumeMode_;
}

void LRecordingSession::SetMicrophone(bool on) {
  std::lock_guard guard(lock_);
  microphoneOn_ = on;
}

bool LRecordingSession::IsRecording() const {
  std::lock_guard guard(lock_);
  return IsOn(mode_);
}

bool LRecordingSession::ToggleRecording() {
  std::lock_guard guard(lock_);
  if (IsOn(mode_)) {
    mode_ = RecordingMode::StopRequest;
    return false;
  }
  mode_ = RecordingMode::Armed;
  return true;
}

void LRecordingSession::OnStreamEnded() {
  std::lock_guard guard(lock_);
  if (IsOn(mode_)) mode_ = RecordingMode::Waiting;
}

bool LRecordingSession::SetMicrophoneDevice(const LSoundDeviceSpec& spec) {
  if (IsRecording()) return false;
  LCaptureDevice& microphone = microphoneRecorder_.Device();
  const LSoundDeviceSpec current = microphone.Spec();
  if (current.kind == spec.kind && current.index == spec.index && current.channel == spec.channel) return false;
  std::lock_guard guard(microphoneControl_);
  microphoneRecorder_.StopRecording();
  if (!microphone.Apply(spec)) return false;
  return SaveDeviceSelection(microphone, store_, settings::kSoundInDevice, spec);
}

}  // namespace aurivo
