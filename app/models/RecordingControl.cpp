/*
 * Drives the recording session from notify-loop messages, button presses and two face timers, and
 * keeps the connection, pause, stream and re-arm flags that the face reads back through the
 * getters. Begin tries to start the session and, if that fails, arms the 2000 ms retry timer.
 * OnTimer retries until StartSession succeeds, showing the cannot-record banner and its log line
 * once per outage. Session messages at or above kSessionMessageBase become log lines and display
 * updates. A device change turns recording mode off, stops the session and leaves the restart to
 * the retry timer.
 */
#include "app/models/RecordingControl.h"

#include "app/CommandLine.h"
#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"

namespace aurivo {
namespace {

// A level set with count 0, used to blank both meters.
LLevelSet Silence() {
  LLevelSet set;
  set.count = 0;
  return set;
}

}  // namespace

LRecordingControl::LRecordingControl(LRecordingSession& session, LActivityLog& log, const LSettingsStore& store,
                                     LNotifyTarget& notify, LRecordingControlFace& face)
    : session_(session), log_(log), store_(store), notify_(notify), face_(face) {}

void LRecordingControl::Begin() {
  ResetDisplays();
  TryStartSession();
  // The timer is armed only on failure, because a successful TryStartSession stops it. The banner
  // does not appear here; it waits for the first failed retry.
  if (!connected_) face_.StartTimer(LControlTimer::kRetry, kRetryMs);
  // The stored run count goes up by one on each Begin.
  Set(store_, settings::kAurivoRunTimes, Get(store_, settings::kAurivoRunTimes) + 1);
  face_.RefreshControls();
}

void LRecordingControl::End() {
  face_.StopTimer(LControlTimer::kRetry);
  face_.StopTimer(LControlTimer::kBlink);
  session_.StopSession();
  connected_ = false;
}

void LRecordingControl::TryStartSession() {
  connected_ = session_.StartSession(notify_);
  if (!connected_) return;
  // Stopping the retry timer ends the face's OnTimer calls for it.
  face_.StopTimer(LControlTimer::kRetry);
  if (cannotRecordShown_) {
    cannotRecordShown_ = false;
    face_.ShowCannotRecord(false);
  }
  log_.Add(control_text::kConnected);
  // The IsRecording check matters because ToggleRecording flips the mode: on a session already
  // recording, it would switch recording off. A true result means the mode is now on, so the blink
  // timer starts.
  if (rearmPending_) {
    rearmPending_ = false;
    if (!session_.IsRecording() && session_.ToggleRecording()) {
      face_.StartTimer(LControlTimer::kBlink, kBlinkMs);
      log_.Add(control_text::kModeOnAgain);
    }
  }
}

void LRecordingControl::ShowCannotRecord() {
  // One log line per outage, not one every two seconds; the banner stays.
  if (cannotRecordShown_) return;
  cannotRecordShown_ = true;
  log_.AddError(control_text::kCannotRecord);
  face_.ShowCannotRecord(true);
}

void LRecordingControl::OnTimer(LControlTimer timer) {
  if (timer != LControlTimer::kRetry) return;  // the blink timer is the face's own
  // The timer is stopped before the attempt and re-armed only while the session is still
  // disconnected.
  face_.StopTimer(LControlTimer::kRetry);
  TryStartSession();
  if (!connected_) {
    ShowCannotRecord();
    face_.StartTimer(LControlTimer::kRetry, kRetryMs);
  }
  face_.RefreshControls();
}

void LRecordingControl::RestartSession() {
  session_.StopSession();
  connected_ = false;
  TryStartSession();
  if (!connected_) face_.StartTimer(LControlTimer::kRetry, kRetryMs);
  face_.RefreshControls();
}

void LRecordingControl::ToggleRecordingMode() {
  // A pending re-arm means the mode is already off, so this press only cancels the re-arm and
  // leaves the session alone.
  if (rearmPending_) {
    // Off already; what is switched off is the way back on.
    rearmPending_ = false;
    log_.Add(control_text::kModeOff);
    face_.RefreshControls();
    return;
  }
  // An open dialog blocks switching on only; switching off still goes through.
  if (!session_.IsRecording() && dialogOpen_) {
    log_.Add(control_text::kDialogRefusal);
    return;
  }
  // The result is the new mode: true means recording is now on.
  if (session_.ToggleRecording()) {
    face_.StartTimer(LControlTimer::kBlink, kBlinkMs);
    log_.Add(control_text::kModeOn);
    if (!receiving_) log_.Add(control_text::kWaitingStream);
  } else {
    log_.Add(control_text::kModeOff);
  }
  // Both directions clear the pause flag.
  paused_ = false;
  face_.RefreshControls();
}

void LRecordingControl::TogglePause() {
  // Pausing while off would store "paused", which counts as recording.
  if (!paused_ && !session_.IsRecording()) return;
  paused_ = !paused_;
  if (paused_) {
    session_.Pause();
    log_.Add(control_text::kPaused);
  } else {
    session_.Resume();
    log_.Add(control_text::kResumed);
  }
  face_.RefreshControls();
}

void LRecordingControl::MicrophoneChecked(bool on) {
  // Unlike SetMicrophoneMixing, this also stores the choice and logs it.
  micMixing_ = on;
  Set(store_, settings::kRecordFromMic, on);
  log_.Add(std::string(kMicrophoneSwitchedText) + std::string(on ? kSwitchOnWord : kSwitchOffWord));
  session_.SetMicrophone(on);
  face_.RefreshControls();
}

void LRecordingControl::SetMicrophoneMixing(bool on) {
  micMixing_ = on;
  session_.SetMicrophone(on);
  face_.RefreshControls();
}

void LRecordingControl::ApplyMicrophoneChoice(LCaptureDevice& capture) {
  const LSoundDeviceChoice choice = Get(store_, settings::kRecordInDevice);
  // The stored name and channel are resolved to a device spec by `capture`. The display name is
  // logged only when the session accepts the spec.
  const LSoundDeviceSpec spec = capture.SelectByName(choice.name, choice.channel);
  if (session_.SetMicrophoneDevice(spec))
    log_.Add(std::string(control_text::kInputDeviceSet) + capture.DisplayName(spec.index));
}

// kNone, kFolder and any value outside the enum fall through to the generic cannot-create text.
std::string_view OutputFailureText(uint64_t reason) {
  switch (static_cast<LOutputFailure>(reason)) {
    case LOutputFailure::kDiskFull: return output_failure_text::kDiskFull;
    case LOutputFailure::kEncoderMissing: return output_failure_text::kEncoderMissing;
    case LOutputFailure::kEncoderFailed: return output_failure_text::kEncoderFailed;
    case LOutputFailure::kWriteFailed: return output_failure_text::kWriteFailed;
    case LOutputFailure::kNone:
    case LOutputFailure::kFolder: break;
  }
  return control_text::kCannotCreate;
}

bool LRecordingControl::OnSessionMessage(LNotifyMessage& message) {
  // Codes below the base belong to someone else. Codes above it that no case names also return
  // false after the switch.
  if (message.message < kSessionMessageBase) return false;
  switch (static_cast<SessionCode>(message.message - kSessionMessageBase)) {
    case SessionCode::StreamStarted:
      OnStreamStarted();
      return true;
    case SessionCode::StreamEnded:
      OnStreamEnded();
      return true;
    case SessionCode::OutputFailed:
      log_.AddError(OutputFailureText(message.word));
      face_.RefreshControls();  // the session gave up the stream: its mode is off now
      return true;
    case SessionCode::OutputOpened: {
      // If the payload is not an LSessionText, the line ends after the prefix with no path.
      const auto* text = dynamic_cast<const LSessionText*>(message.payload.get());
      log_.Add(std::string(control_text::kRecordingTo) + (text ? text->text : std::string()));
      return true;
    }
    case SessionCode::Levels:
      // The main levels are packed in `word`, the microphone levels in `value`.
      face_.ShowLevels(UnpackLevels(message.word), UnpackLevels(static_cast<uint64_t>(message.value)));
      return true;
    case SessionCode::RecordedTime:
      face_.ShowRecordedTime(static_cast<int64_t>(message.word));
      return true;
    case SessionCode::DeviceChanged:
      OnDeviceChanged();
      return true;
    case SessionCode::UploadDone:
      face_.ShowUploadDone();
      return true;
    case SessionCode::BackupDone:  // Find & Play's own business
      return true;
  }
  return false;
}

void LRecordingControl::OnStreamStarted() {
  receiving_ = true;
  log_.Add(control_text::kReceiving);
  // The how-to-record hint is logged only while recording mode is off.
  if (!session_.IsRecording()) log_.Add(recordHint_);
}

void LRecordingControl::OnStreamEnded() {
  receiving_ = false;
  log_.Add(control_text::kStreamStopped);
  // The session is told only while recording. The time display and the pause flag are reset for
  // the next stream.
  if (session_.IsRecording()) {
    session_.OnStreamEnded();
    log_.Add(control_text::kWaitingNext);
    face_.ShowRecordedTime(0);
    paused_ = false;
    face_.RefreshControls();
  }
  ResetDisplays();
}

void LRecordingControl::OnDeviceChanged() {
  receiving_ = false;
  log_.Add(control_text::kDeviceChanged);
  if (session_.IsRecording()) {
    // This runs only while recording, so the toggle switches the mode off.
    [[maybe_unused]] const bool on = session_.ToggleRecording();
    log_.Add(control_text::kModeOff);
    face_.ShowRecordedTime(0);
    // Re-arm is set only when recording was on. Otherwise any earlier pending value stays.
    rearmPending_ = rearmAfterReconnect_;
  }
  paused_ = false;
  ResetDisplays();
  // The session has stopped itself; the new default output gets a moment to
  // settle before the session starts on it again (the retry timer's work).
  session_.StopSession();
  connected_ = false;
  // From here the retry timer restarts the session; the banner appears only if a retry fails.
  face_.StartTimer(LControlTimer::kRetry, kRetryMs);
  face_.RefreshControls();
}

void LRecordingControl::ResetDisplays() { face_.ShowLevels(Silence(), Silence()); }

}  // namespace aurivo
