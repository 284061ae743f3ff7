// LRecordingSession: cuts what the computer plays into one output per stream.
//
// Two recorders capture without pause into two sample rings: the main one
// on "Record Streaming Audio", the microphone one on the stored input. The
// session's own thread polls the main ring; a stream begins when more than
// one frame waits after a pause and ends after three empty polls 50 ms
// apart. What happens to a stream's audio follows the recording mode:
//
//   0 armed          opens an output at the next block, then 1 (3 if it cannot)
//   1 recording      writes blocks; a new stream opens a new output first
//   2 stop request   finishes the output, then 3
//   3 off            measures, writes nothing
//   4 paused         writes nothing; the output stays open
//   5 waiting        after a stream ended: the next stream opens its output
//                    and writes its first block in the same pass
//
// Between streams the thread sleeps until audio arrives in the main ring,
// the default output changes or the session stops: an idle recorder does
// not wake 20 times a second.
//
// Every event reaches the notify target as kSessionMessageBase + code:
//   1 stream started, 2 stream ended (output finished), 3 no output could be
//   made, or the output failed while written and has been finished with what
//   reached it (word: LOutputFailure; the mode goes off), 4 output opened (payload LSessionText: its path), 5 levels (word:
//   main set, value: microphone set, packed by PackLevels), 6 recorded time
//   (word: ms), 7 the default output changed, or the capture of it was lost
//   (the session has stopped).
//
// Threads: StartSession, StopSession, SetMicrophoneDevice on the
// user-interface thread (the one pumping the notify loop); SetMode, Pause,
// Resume, SetMicrophone, Mode from any thread, under the lock. The session
// thread owns the output sink, blocks and stream flags, and starts and
// stops the microphone recorder (under the microphone lock, which
// SetMicrophoneDevice takes too).
//
// Real-time contract: a pass that moves audio allocates nothing (blocks are
// sized at construction; code 5 and 6 posts carry no payload).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "app/core/WorkerThread.h"
#include "engine/Levels.h"
#include "engine/RecordingOutput.h"
#include "engine/SampleRing.h"
#include "engine/SoundDevice.h"
#include "engine/SoundRecorder.h"

namespace aurivo {

enum class RecordingMode : int32_t {
  Armed = 0,
  Recording = 1,
  StopRequest = 2,
  Off = 3,
  Paused = 4,
  Waiting = 5,
};

// The text of code 4, owned by the receiver.
class LSessionText final : public LNotifyPayload {
public:
  explicit LSessionText(std::string text) : text(std::move(text)) {}
  std::string text;
};

// A level set of at most two channels in 24 bits: count, level 0, level 1.
[[nodiscard]] constexpr uint64_t PackLevels(const LLevelSet& set) {
  const uint8_t count = set.count > 2 ? 2 : set.count;
  return count | (static_cast<uint64_t>(static_cast<uint8_t>(set.levels[0])) << 8) |
         (static_cast<uint64_t>(static_cast<uint8_t>(set.levels[1])) << 16);
}
[[nodiscard]] LLevelSet UnpackLevels(uint64_t packed);

class LRecordingSession final : public LWorkerThread {
public:
  static constexpr int32_t kEndAfterPolls = 3;
  static constexpr int32_t kPollMs = 50;
  static constexpr int32_t kBlockFrames = 8192;
  static constexpr size_t kBlockFloats = 176400;
  static constexpr int8_t kStartThreshold = -15;
  static constexpr int32_t kSilenceLimitMs = 216000000;
  // Between streams the session sleeps until audio arrives, the default
  // output changes or it is stopped; this is only the longest such sleep.
  static constexpr int32_t kIdleWaitMs = 5000;

  // `loop` pumps the recorders' user-interface halves; `outputs` and
  // `devices` must outlive the session.
  LRecordingSession(std::unique_ptr<LCaptureDevice> mainDevice, std::unique_ptr<LCaptureDevice> microphoneDevice,
                    LSoundDevices& devices, LRecordingOutputs& outputs, const LSettingsStore& store,
                    LNotifyLoop& loop);
  ~LRecordingSession() override;

  [[nodiscard]] bool StartSession(LNotifyTarget& notify);
  void StopSession();
  [[nodiscard]] bool Running() const { return running_.load(); }

  void SetMode(RecordingMode mode);
  [[nodiscard]] RecordingMode Mode() const;
  void Pause();
  void Resume();
  void SetMicrophone(bool on);
  [[nodiscard]] bool IsRecording() const;
  // Applies and stores a new microphone selection; false when it is the same
  // as before or while recording.
  bool SetMicrophoneDevice(const LSoundDeviceSpec& spec);

  // The user-interface reactions that change the mode: recording on/off
  // (true when now on), and "a stream ended" while recording (mode 5).
  bool ToggleRecording();
  void OnStreamEnded();

  // For tests: the main ring and source without recorder or thread, fed
  // through MainRingSinkForTest(), and one pass of the loop on the caller's
  // thread.
  void PrepareForTest(LNotifyTarget& notify);
  [[nodiscard]] const LSoundSinkRef& MainRingSinkForTest() const { return mainRingSink_; }
  bool PassForTest() { return Pass(); }
  // Passes of the loop so far (each is a wake-up of the session thread).
  [[nodiscard]] uint64_t PassCount() const { return passes_.load(); }
  [[nodiscard]] bool StreamActive() const { return streamActive_; }

protected:
  void Run() override;

private:
  // The mode and microphone flag a pass works with, read under the lock.
  struct PassInput {
    RecordingMode mode;
    bool microphone;
  };

  // One poll of the main ring; false when it found nothing (then sleep).
  // Its steps, in order:
  bool Pass();
  // Reads what the main ring holds (at most one block); notices a stream's
  // start (code 1) and its end (three empty polls). Returns the frames read.
  int32_t PullMain();
  // Under the lock: the mode and microphone flag, and the microphone's
  // frames for the block (silence where it has none yet).
  PassInput TakeModeAndMicrophone(int32_t frames);
  // Levels of the block (posted with the pass's next code) and the mix.
  void MeasureAndMix(int32_t frames, bool microphone);
  // What the mode asks for while a stream runs: finish, open, write.
  // Returns the mode the pass leaves.
  RecordingMode FollowMode(RecordingMode mode, int32_t frames, bool microphone);
  // The stream has ended (or the default output changed): finish its output, code 2 (7).
  void EndStream(bool microphone);
  // Writes the pass's mode back unless the user interface changed it meanwhile.
  void StoreMode(RecordingMode seen, RecordingMode mode);
  void PostPendingLevels();
  // Between streams: sleeps until there is something to do; true when stopped.
  bool WaitIdle();
  [[nodiscard]] bool PrepareMainSource();
  [[nodiscard]] bool OpenOutput();
  void FinishOutput();
  void StartMicrophone();
  void StopMicrophone();
  void Post(SessionCode code, uint64_t word = 0, int64_t value = 0, const std::string* text = nullptr);
  [[nodiscard]] bool DefaultOutputChanged();
  [[nodiscard]] bool MainCaptureLost() const;

  LSoundRecorder<> mainRecorder_;
  LSoundRecorder<> microphoneRecorder_;
  LSoundDevices& devices_;
  LRecordingOutputs& outputs_;
  const LSettingsStore& store_;

  std::shared_ptr<LSampleRing> mainRing_;
  std::shared_ptr<LSampleRing> microphoneRing_;
  LSoundSinkRef mainRingSink_;
  LSoundSinkRef microphoneRingSink_;
  LSoundSourceRef mainSource_;
  LSoundSourceRef microphoneSource_;
  LSoundSinkRef output_;
  bool outputOpen_ = false;
  LOutputFormat format_;

  LNotifyTarget* notify_ = nullptr;
  mutable std::mutex lock_;
  // The microphone recorder is started and stopped on the session's thread
  // (as outputs open and streams end) and re-selected on the user-interface
  // thread (SetMicrophoneDevice): this serialises the two. Taken before lock_.
  std::mutex microphoneControl_;
  LOutputFormat microphoneFormat_;  // what the microphone source was made for
  RecordingMode mode_ = RecordingMode::Off;
  RecordingMode resumeMode_ = RecordingMode::Off;
  bool microphoneOn_ = false;
  std::atomic<bool> running_{false};

  std::atomic<uint64_t> passes_{0};
  uint64_t seenWrites_ = 0;  // the main ring's write count when the last pass began
  int32_t idlePolls_ = 0;
  int64_t framesInFile_ = 0;
  bool streamActive_ = false;
  bool newStream_ = false;
  bool streamEnded_ = false;
  bool deviceChanged_ = false;
  bool levelsPending_ = false;

  std::string savedPlaybackDevice_;
  uint64_t seenPlaybackChanges_ = 0;

  std::unique_ptr<float[]> mainBlock_;
  std::unique_ptr<float[]> microphoneBlock_;
  std::unique_ptr<float[]> mixBlock_;
  LLevelSet mainLevels_;
  LLevelSet microphoneLevels_;
};

}  // namespace aurivo
