// The play dialog without a window: the transport commands, cueing,
// seeking with the preview loop, the volume slider's scale, the position
// texts and the results the dialog leaves for its owner.
//
// The window (app/window/PlayDialog) turns button presses, keys and timer
// ticks into these calls and shows what the model asks of its LPlayDialogView.
// The model drives a transport (the player in the program, a scripted one in
// tests) and asks its owner (LPlayOwner, the Find & Play window) for the
// sound.
//
// Threads: everything runs on the user-interface thread; the player's
// events arrive there through the notify loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/SettingsStore.h"
#include "engine/CueStream.h"
#include "engine/Levels.h"
#include "engine/PlayerSources.h"
#include "engine/SoundPlayer.h"
#include "engine/SoundSource.h"

namespace aurivo {

// Control identifiers; they are the command numbers the dialog handles.
namespace play_control {
inline constexpr int kTitle = 101;
inline constexpr int kDevice = 102;
inline constexpr int kVolume = 103;
inline constexpr int kLevelMeter = 104;
inline constexpr int kDisplay = 105;
inline constexpr int kPositionText = 106;
inline constexpr int kSeekBar = 107;
inline constexpr int kPlay = 108;
inline constexpr int kPause = 109;
inline constexpr int kStop = 110;
inline constexpr int kStart = 111;
inline constexpr int kRewind = 112;
inline constexpr int kForward = 113;
inline constexpr int kEnd = 114;
inline constexpr int kStart2 = 115;
inline constexpr int kRewind2 = 116;
inline constexpr int kForward2 = 117;
inline constexpr int kEnd2 = 118;
inline constexpr int kThumbPressed = 119;
inline constexpr int kThumbReleased = 120;
inline constexpr int kClose = 123;
inline constexpr int kToggle = 125;
inline constexpr int kSeekTimer = 126;
inline constexpr int kRewindReleased = 128;
inline constexpr int kForwardReleased = 129;
inline constexpr int kDeviceChanged = 133;
inline constexpr int kStartTimer = 200;
}  // namespace play_control

namespace play_text {
inline constexpr std::string_view kTitleName = "이름";
inline constexpr std::string_view kDeviceName = "장치 재생";
inline constexpr std::string_view kVolumeName = "음량";
inline constexpr std::string_view kPlay = "재생";
inline constexpr std::string_view kPause = "일시정지";
inline constexpr std::string_view kStop = "정지";
inline constexpr std::string_view kStart = "시작으로 이동";
inline constexpr std::string_view kStartOrPrevious = "시작 / 이전 트랙으로 이동하기";
inline constexpr std::string_view kRewind = "되감기";
inline constexpr std::string_view kForward = "빨리감기";
inline constexpr std::string_view kEnd = "끝으로 이동";
inline constexpr std::string_view kEndOrNext = "끝 / 다음 트랙으로 이동하기";
inline constexpr std::string_view kInitialPosition = "0:00:00.000";
inline constexpr std::string_view kNoDevice =
    "사용할 수 있는 오디오 재생 장치가 없습니다 . 오디오 설정을 확인 하시기 바랍니다.";
inline constexpr std::string_view kNoDeviceCaption = "어떤 재생 장치도 없습니다!";
inline constexpr std::string_view kDeviceError = "사운드 장치를 시작할때 알 수 없는 문제가 발생했습니다.";
inline constexpr std::string_view kDeviceErrorCaption = "사운드 장치 오류";
// Playback that stopped on its own with an error (ours: the file could not
// be read on, or the output went away).
inline constexpr std::string_view kSourceFailed = "재생 중에 파일을 더 읽을 수 없어 재생을 멈췄습니다.";
inline constexpr std::string_view kOutputFailed = "재생 중에 사운드 장치에 문제가 생겨 재생을 멈췄습니다.";
}  // namespace play_text

// Owner flags and results.
inline constexpr uint32_t kPlayPreviousTrack = 0x20;
inline constexpr uint32_t kPlayNextTrack = 0x40;
inline constexpr uint32_t kPlayEndFirst = 0x80;
inline constexpr uint32_t kFindPlayOwnerFlags = 0xE1;
inline constexpr int32_t kPlayResultPrevious = 2;
inline constexpr int32_t kPlayResultNext = 3;
// Messages to the parent window.
inline constexpr uint32_t kPlayNextTrackMessage = 0x80CB;
inline constexpr uint32_t kPlayPreviousTrackMessage = 0x80CC;

// Volume slider: 0..100 for −48..0 dB; the left end is silence.
inline constexpr int kVolumeSliderMax = 100;
inline constexpr int kVolumeFloorDb = -48;
inline constexpr int8_t kSilenceDb = -127;
[[nodiscard]] int VolumeSliderPosition(int32_t storedVolumeDb);
[[nodiscard]] int8_t VolumeDbOfSlider(int position);
enum class LSpeakerIcon : uint8_t { kMuted, kLow, kMedium, kHigh };
[[nodiscard]] LSpeakerIcon SpeakerIconOf(int position);

// "%ld:%.2ld:%.2d.%.2d": hours, minutes, seconds, hundredths, 5 ms added
// before truncating, "-" before negative values.
[[nodiscard]] std::string PositionText(int64_t ms);
// Thumb of the 0..1000 seek bar for a position; 0 when the length is 0.
inline constexpr int kSeekBarMax = 1000;
[[nodiscard]] int SeekThumb(int64_t positionMs, int64_t lengthMs);

// Cue rates: rewind −0.5 → −7, fast forward 1.5 → 7, over 8 s.
inline constexpr double kRewindStartRate = -0.5;
inline constexpr double kRewindEndRate = -7.0;
inline constexpr double kForwardStartRate = 1.5;
inline constexpr double kForwardEndRate = 7.0;
inline constexpr int32_t kCueRampMs = 8000;
// Play from a stored position closer than this to the end starts again at 0.
inline constexpr int64_t kRestartNearEndMs = 500;
// Go to start this early in a recording asks for the previous one instead.
inline constexpr int64_t kPreviousTrackWithinMs = 1000;
inline constexpr int32_t kSeekTimerMs = 100;

// The Find & Play window's side.
class LPlayOwner {
public:
  // The selected recording, positioned and speed-adjusted; a flagged source
  // when it cannot be played.
  [[nodiscard]] virtual LSoundSourceRef OpenPlaySource() = 0;
  [[nodiscard]] virtual std::string PlayTitle() = 0;
  [[nodiscard]] virtual uint32_t PlayOwnerFlags() = 0;
  [[nodiscard]] virtual int64_t PlayStartOffsetMs() = 0;
  virtual void SetPlayResult(int32_t code) = 0;
  // The title was edited in the dialog (handed back on close).
  virtual void PlayTitleChanged(const std::string& title) { (void)title; }
  // Playback started (length in ms) and stopped (position in ms).
  virtual void PlayStarted(int64_t lengthMs) { (void)lengthMs; }
  virtual void PlayStopped(int64_t positionMs) { (void)positionMs; }

protected:
  ~LPlayOwner() = default;
};

// What the dialog plays through: LSoundPlayer in the program.
class LPlayTransport {
public:
  virtual ~LPlayTransport() = default;
  [[nodiscard]] virtual bool Play(LSoundSourceRef source) = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  [[nodiscard]] virtual bool Resume() = 0;
  virtual void SetVolume(int8_t dB) = 0;
  virtual void SelectOutput(const std::string& deviceName) = 0;
  [[nodiscard]] virtual bool IsPlaying() const = 0;  // started, not yet stopped (paused counts)
  [[nodiscard]] virtual bool IsPaused() const = 0;
  [[nodiscard]] virtual int64_t Position() const = 0;  // frames heard
  // False when there is no playback device at all.
  [[nodiscard]] virtual bool AnyDevice() = 0;
  [[nodiscard]] virtual std::vector<std::string> DeviceNames() = 0;
};

// What the model asks of the window.
class LPlayDialogView {
public:
  virtual void ShowPosition(const std::string& text) = 0;
  virtual void ShowThumb(int thumb) = 0;
  virtual void RefreshButtons() = 0;
  virtual void ResetLevels() = 0;
  virtual void ShowLevels(const LLevelSet& levels) = 0;
  virtual void StartSeekTimer() = 0;
  virtual void StopSeekTimer() = 0;
  virtual void ShowMessage(std::string_view caption, std::string_view text, bool error) = 0;
  // Closes the dialog (the window calls Close() on the model first).
  virtual void CloseDialog() = 0;
  virtual void SendToParent(uint32_t message) = 0;

protected:
  ~LPlayDialogView() = default;
};

class LPlayDialogModel {
public:
  LPlayDialogModel(LPlayOwner& owner, LPlayTransport& transport, LPlayDialogView& view, const LSettingsStore& store);

  // When the dialog opens: title, flags, start offset, volume and device
  // from the settings. The first tick of the start timer calls Start().
  void Open();
  // Starts playback from the dialog's position (command 108 when stopped).
  void Start();
  // A command of the table (button, slider, timer). `value` carries the
  // slider position (103) or the thumb (119).
  void Command(int id, int value = 0);
  // Seek bar: the thumb moved while held (no command of its own).
  void MoveThumb(int thumb);
  // Timer 126.
  void SeekTick();
  enum class LKey : uint8_t { kLeft, kRight, kPageUp, kPageDown };
  void KeyPressed(LKey key);
  void KeyReleased(LKey key);
  // Device chooser: the name chosen (command 133).
  void ChooseDevice(const std::string& name);
  // Close the dialog (command 123): stop, store the volume, hand back an
  // edited title.
  void Close(const std::string& editedTitle);

  // The player's events.
  void OnPosition(int64_t frame, const LLevelSet& levels);
  void OnFinished();
  void OnError(int32_t code);

  // State, for the window's display of the buttons.
  [[nodiscard]] bool Playing() const { return transport_.IsPlaying() && !transport_.IsPaused() && !Cueing(); }
  [[nodiscard]] bool Paused() const { return paused_; }
  [[nodiscard]] bool Stopped() const { return !transport_.IsPlaying() && !Cueing(); }
  [[nodiscard]] bool Cueing() const { return cueRewind_ || cueForward_; }
  [[nodiscard]] bool CueRewind() const { return cueRewind_; }
  [[nodiscard]] bool CueForward() const { return cueForward_; }
  [[nodiscard]] bool Dragging() const { return dragging_; }
  [[nodiscard]] bool Scrubbing() const { return scrubbing_; }
  [[nodiscard]] int64_t PositionMs() const { return positionMs_; }
  [[nodiscard]] int64_t LengthMs() const { return lengthMs_; }
  [[nodiscard]] int Thumb() const { return thumb_; }
  [[nodiscard]] uint32_t OwnerFlags() const { return ownerFlags_; }
  [[nodiscard]] int32_t Result() const { return result_; }
  [[nodiscard]] int VolumeSlider() const { return volumeSlider_; }
  [[nodiscard]] int8_t VolumeDb() const { return volumeDb_; }
  [[nodiscard]] const std::string& Title() const { return title_; }
  [[nodiscard]] const std::string& DeviceName() const { return deviceName_; }
  [[nodiscard]] bool Closed() const { return closed_; }
  // Accessible names of the start and end buttons, by the owner flags.
  [[nodiscard]] std::string_view StartButtonName() const;
  [[nodiscard]] std::string_view EndButtonName() const;
  // The seek preview's window length is the source's length divided by this.
  void SetPreviewDivisor(int32_t divisor) { previewDivisor_ = divisor < 1 ? 1 : divisor; }

private:
  bool PlayFrom(int64_t ms);
  void SetPosition(int64_t ms);
  void GoToStart();
  void GoToEnd();
  void Seek(int64_t ms);
  void StartCue(bool forward);
  void EndCue(bool restart);
  void StopTransport();
  void CloseWith(int32_t result, uint32_t message);
  [[nodiscard]] LSoundSourceRef OpenSource();
  [[nodiscard]] int64_t Frames(int64_t ms) const;
  [[nodiscard]] int64_t Ms(int64_t frames) const;

  LPlayOwner& owner_;
  LPlayTransport& transport_;
  LPlayDialogView& view_;
  const LSettingsStore& store_;
  std::string title_;
  std::string deviceName_;
  uint32_t ownerFlags_ = 0;
  int64_t positionMs_ = 0;
  int64_t lengthMs_ = 0;
  int32_t rate_ = 44100;
  int thumb_ = 0;
  bool dragging_ = false;
  bool scrubbing_ = false;
  bool seekTicked_ = false;
  bool cueRewind_ = false;
  bool cueForward_ = false;
  bool cueWasPlaying_ = false;
  bool paused_ = false;
  bool closed_ = false;
  int32_t result_ = 0;
  int volumeSlider_ = kVolumeSliderMax;
  int8_t volumeDb_ = 0;
  int32_t previewDivisor_ = 1;
  LSoundSourceRef cue_;      // the cue stream while cueing
  LSoundSourceRef preview_;  // the loop while scrubbing
};

// The transport over LSoundPlayer: the player's events go to the model.
class LPlayerTransport final : public LPlayTransport, public LSoundPlayerListener {
public:
  LPlayerTransport(LNotifyLoop& loop, std::unique_ptr<LPlaybackDevice> device, std::unique_ptr<LSoundDevices> devices);
  void SetModel(LPlayDialogModel* model) { model_ = model; }

  bool Play(LSoundSourceRef source) override;
  void Stop() override { player_.StopPlay(); }
  void Pause() override { player_.PausePlay(); }
  bool Resume() override { return player_.ResumePlay(); }
  void SetVolume(int8_t dB) override { player_.SetPlayVolume(dB); }
  void SelectOutput(const std::string& deviceName) override { player_.SelectOutput(deviceName); }
  bool IsPlaying() const override { return player_.IsPlaying(); }
  bool IsPaused() const override { return player_.IsPaused(); }
  int64_t Position() const override { return player_.Position(); }
  bool AnyDevice() override { return AnyPlaybackDevice(*devices_); }
  std::vector<std::string> DeviceNames() override { return devices_->PlaybackNames(); }
  [[nodiscard]] LSoundPlayer<LPlayerTransport>& Player() { return player_; }

private:
  void OnPlayPosition(int64_t frame, const LLevelSet& levels) override;
  void OnPlayFinished() override;
  void OnPlayError(int32_t code) override;

  LSoundPlayer<LPlayerTransport> player_;
  std::unique_ptr<LSoundDevices> devices_;
  LPlayDialogModel* model_ = nullptr;
};

}  // namespace aurivo
