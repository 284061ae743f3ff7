// The recording control: what the main window does with the recording
// session, without the window.
//
// LRecordingControl turns the session's notifications into activity-log
// lines and display changes, switches recording mode on and off, pauses
// and resumes, mixes in the microphone, and restarts the session when it
// cannot start or the default output changed. The main window and the
// headless recorder each supply an LRecordingControlFace (displays and
// timers) and share these reactions and their texts.
//
// Threads: everything runs on the user-interface thread, the one pumping
// the notify loop the session posts to. The session's mode word is only
// changed through the session, under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/ActivityLog.h"
#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "engine/Levels.h"
#include "engine/RecordingSession.h"

namespace aurivo {

// Activity-log texts of the recording control.
namespace control_text {
inline constexpr std::string_view kConnected = "기본 출력 장치에 성공적으로 연결되었습니다.";
inline constexpr std::string_view kCannotRecord =
    "Aurivo는 스트리밍 오디오를 녹음할 수 없습니다. 사운드 설정에서 기본 출력 장치를 선택하세요.";
inline constexpr std::string_view kOpenSoundSettings = "사운드 설정 열기";
inline constexpr std::string_view kReceiving = "Aurivo가 오디오 스트림을 수신하고 있습니다.";
inline constexpr std::string_view kClickToRecord = "이 오디오 스트림을 녹음하려면 \"레코딩 시작\"을 클릭합니다.";
// The same advice where there is no button to click.
inline constexpr std::string_view kRunStartToRecord = "이 오디오 스트림을 녹음하려면 \"aurivo -start\"를 실행합니다.";
inline constexpr std::string_view kStreamStopped = "오디오 스트림이 중지되었습니다.";
inline constexpr std::string_view kWaitingNext = "새 오디오 녹음을 대기 중임.";
inline constexpr std::string_view kCannotCreate = "출력 파일을 만들 수 없습니다! 디렉토리 권한을 확인하십시오.";
inline constexpr std::string_view kRecordingTo = "오디오 스트림이 파일에 녹음되고 있음: ";
inline constexpr std::string_view kDeviceChanged = "기본 출력 장치가 변경됨.";
inline constexpr std::string_view kModeOff = "레코딩 모드가 꺼져 있습니다.";
inline constexpr std::string_view kModeOn = "레코딩 모드가 켜져 있습니다.";
// Headless runs only: recording mode was on when the output went away.
inline constexpr std::string_view kModeOnAgain = "기본 출력 장치에 다시 연결되어 레코딩 모드를 다시 켭니다.";
inline constexpr std::string_view kWaitingStream = "오디오 스트림을 녹음하기 위해 대기 중입니다.";
inline constexpr std::string_view kDialogRefusal =
    "Aurivo는 '옵션'과 '찾기 및 재생' 대화상자가 열려 있는 동안 녹음할 수 없습니다.";
inline constexpr std::string_view kPaused = "Aurivo가 일시 정지되었습니다.";
inline constexpr std::string_view kResumed = "Aurivo가 다시 시작되었습니다.";
inline constexpr std::string_view kInputDeviceSet = "사운드 입력 장치는 다음과 같이 설정됨: ";
inline constexpr std::string_view kUploadDone = "성공적으로 파일을 업로드 했습니다.";
inline constexpr std::string_view kUploadDoneTitle = "업로드 완료";
}  // namespace control_text

// Activity-log texts for an output that could not be made or stopped
// taking audio, by the session's reason (LOutputFailure).
namespace output_failure_text {
inline constexpr std::string_view kDiskFull =
    "디스크 공간이 부족하여 녹음 파일을 쓸 수 없습니다. 녹음 폴더의 공간을 확보한 후 레코딩을 다시 시작하십시오.";
inline constexpr std::string_view kEncoderMissing =
    "MP3 인코더 lame을 찾을 수 없습니다. lame을 설치하십시오 (예: sudo apt install lame).";
inline constexpr std::string_view kEncoderFailed = "MP3 인코더가 중지되어 녹음 파일을 완성할 수 없습니다.";
inline constexpr std::string_view kWriteFailed = "녹음 파일에 쓸 수 없습니다! 디스크를 확인하십시오.";
}  // namespace output_failure_text

// The log line for code 3 with reason `reason` (an LOutputFailure).
[[nodiscard]] std::string_view OutputFailureText(uint64_t reason);

enum class LControlTimer : uint8_t {
  kBlink = 0,  // 1000 ms while recording mode is on: the icons alternate
  kRetry = 4,  // 2000 ms: start the session again
};

// What the control asks of the window (or of the headless loop).
class LRecordingControlFace {
public:
  // Mode, pause, connection or microphone state changed: update the controls.
  virtual void RefreshControls() = 0;
  virtual void ShowLevels(const LLevelSet& main, const LLevelSet& microphone) = 0;
  virtual void ShowRecordedTime(int64_t ms) = 0;
  // (Re)starts a repeating timer; the face calls OnTimer() each time it is
  // due, until StopTimer().
  virtual void StartTimer(LControlTimer timer, int32_t ms) = 0;
  virtual void StopTimer(LControlTimer timer) = 0;
  // The "cannot record" banner with its sound-settings action.
  virtual void ShowCannotRecord(bool shown) = 0;
  virtual void ShowUploadDone() = 0;

protected:
  ~LRecordingControlFace() = default;
};

class LRecordingControl {
public:
  static constexpr int32_t kBlinkMs = 1000;
  static constexpr int32_t kRetryMs = 2000;

  // All references outlive the control; `notify` is where the session posts.
  LRecordingControl(LRecordingSession& session, LActivityLog& log, const LSettingsStore& store,
                    LNotifyTarget& notify, LRecordingControlFace& face);

  // Creation: start the session (or the retry timer) and count the run.
  void Begin();
  // Exit: stop the timers and the session, which finishes the current file.
  void End();

  // A message for the window; false when it is not the session's.
  bool OnSessionMessage(LNotifyMessage& message);
  void OnTimer(LControlTimer timer);

  // The start/stop button.
  void ToggleRecordingMode();
  // The pause button; ignored while recording mode is off.
  void TogglePause();
  // The check box was changed by the user: stored, logged, applied.
  void MicrophoneChecked(bool on);
  // The command line sets mixing and the check box without the user's log line.
  void SetMicrophoneMixing(bool on);
  // Headless runs: recording mode that a device change (or a lost server)
  // switched off comes back on once the session runs again, so a recorder
  // started to record everything keeps doing so. Off in the window, where
  // the user switches it on again.
  void SetRearmAfterReconnect(bool on) { rearmAfterReconnect_ = on; }
  // The line that tells how to record a stream received while recording
  // mode is off (the window's: click the start button).
  void SetRecordHint(std::string_view text) { recordHint_ = text; }
  // Options and Find & Play: recording refuses to start while one is open.
  void SetDialogOpen(bool open) { dialogOpen_ = open; }
  // Stops the session and starts it again (new settings); retries on failure.
  void RestartSession();
  // Applies the stored "RecordInDeviceName" to the session's microphone;
  // logs it when the session took it. `capture` supplies the names.
  void ApplyMicrophoneChoice(LCaptureDevice& capture);

  [[nodiscard]] bool Connected() const { return connected_; }
  [[nodiscard]] bool Paused() const { return paused_; }
  [[nodiscard]] bool DialogOpen() const { return dialogOpen_; }
  [[nodiscard]] bool MicMixing() const { return micMixing_; }
  [[nodiscard]] bool Receiving() const { return receiving_; }
  [[nodiscard]] bool RecordingModeOn() const { return session_.IsRecording(); }
  [[nodiscard]] RecordingMode Mode() const { return session_.Mode(); }
  [[nodiscard]] bool CannotRecordShown() const { return cannotRecordShown_; }
  // Recording mode will come back on at the next successful start.
  [[nodiscard]] bool RearmPending() const { return rearmPending_; }

private:
  void TryStartSession();
  void OnStreamStarted();
  void OnStreamEnded();
  void OnDeviceChanged();
  void ShowCannotRecord();
  void ResetDisplays();

  LRecordingSession& session_;
  LActivityLog& log_;
  const LSettingsStore& store_;
  LNotifyTarget& notify_;
  LRecordingControlFace& face_;

  bool connected_ = false;
  bool paused_ = false;
  bool dialogOpen_ = false;
  bool micMixing_ = false;
  bool receiving_ = false;
  bool cannotRecordShown_ = false;
  bool rearmAfterReconnect_ = false;
  bool rearmPending_ = false;
  std::string_view recordHint_ = control_text::kClickToRecord;
};

}  // namespace aurivo
