/*
 * Runs the play dialog's logic without a window. Free functions map a stored volume in dB to a
 * 0..100 slider and back, format positions as text and place the 0..1000 seek-bar thumb.
 * LPlayDialogModel holds the dialog's state: position, length, sample rate, and the pause, cue,
 * drag and scrub flags. It turns commands, keys and timer ticks into calls on the transport, tells
 * the view what to show and reports to the owner. LPlayerTransport wraps the sound player and
 * passes the player's position, finish and error events back to the model. Open() should run
 * before any playback, because it loads the flags, volume and device that the later steps read.
 */
#include "app/models/PlayDialogModel.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "app/core/SettingsKeys.h"
#include "engine/TimeText.h"

namespace aurivo {

// Example: a stored −24 dB gives (−24 + 48) × 100 / 48 = 50. Positive values land on 100. Anything
// below −48 lands on 0.
int VolumeSliderPosition(int32_t storedVolumeDb) {
  int32_t volume = std::clamp<int32_t>(storedVolumeDb, -127, 127);
  // At −126 or below the value counts as silence. The next clamp lifts it to the floor, so the
  // slider shows 0.
  if (volume <= -126) volume = kSilenceDb;
  volume = std::clamp<int32_t>(volume, kVolumeFloorDb, 0);
  return (volume - kVolumeFloorDb) * kVolumeSliderMax / -kVolumeFloorDb;
}

int8_t VolumeDbOfSlider(int position) {
  if (position <= 0) return kSilenceDb;
  // Example: position 50 gives −48 + 48 × 50 × 0.01 = −24. Position 1 gives −47.52, which the cast
  // truncates toward zero to −47. std::min caps positions above 100 at 0 dB.
  const double dB = kVolumeFloorDb + -kVolumeFloorDb * position * 0.01;
  return static_cast<int8_t>(std::min(0.0, dB));
}

LSpeakerIcon SpeakerIconOf(int position) {
  if (position <= 0) return LSpeakerIcon::kMuted;
  if (position <= 32) return LSpeakerIcon::kLow;
  if (position <= 65) return LSpeakerIcon::kMedium;
  return LSpeakerIcon::kHigh;
}

// Example: 3,723,456 ms becomes 3,723,461 after rounding, which gives 1 h, 2 min, 3 s and 46
// hundredths, so "1:02:03.46". A negative value is formatted from its magnitude with a leading
// "-".
std::string PositionText(int64_t ms) {
  const bool negative = ms < 0;
  // Rounded to the hundredth the text shows.
  const int64_t value = (negative ? -ms : ms) + 5;
  const long hours = static_cast<long>(value / 3'600'000);
  const long minutes = static_cast<long>(value / 60'000 % 60);
  const int seconds = static_cast<int>(value / 1000 % 60);
  const int hundredths = static_cast<int>(value % 1000 / 10);
  char text[48];
  std::snprintf(text, sizeof text, "%s%ld:%.2ld:%.2d.%.2d", negative ? "-" : "", hours, minutes, seconds, hundredths);
  return text;
}

int SeekThumb(int64_t positionMs, int64_t lengthMs) {
  if (lengthMs <= 0) return 0;
  // Example: position 30,000 of length 120,000 gives 30,000 × 1000 / 120,000 = 250. Positions past
  // the length give 1000 and negative positions give 0.
  return static_cast<int>(std::clamp<int64_t>(positionMs * kSeekBarMax / lengthMs, 0, kSeekBarMax));
}

// ---------------------------------------------------------------------------

LPlayDialogModel::LPlayDialogModel(LPlayOwner& owner, LPlayTransport& transport, LPlayDialogView& view,
                                   const LSettingsStore& store)
    : owner_(owner), transport_(transport), view_(view), store_(store) {}

// The stored volume goes through the slider, so volumeDb_ is the slider's rounded dB. For example,
// −25 gives slider 47, which maps back to −25. If the source is unusable, the rate stays at 44100
// and the length at 0, so the thumb stays at 0.
void LPlayDialogModel::Open() {
  title_ = owner_.PlayTitle();
  ownerFlags_ = owner_.PlayOwnerFlags();
  volumeSlider_ = VolumeSliderPosition(store_.GetInt(settings::kPlayerVolumeDb.section, settings::kPlayerVolumeDb.key,
                                                     settings::kPlayerVolumeDb.defaultValue));
  volumeDb_ = VolumeDbOfSlider(volumeSlider_);
  transport_.SetVolume(volumeDb_);
  deviceName_ = store_.GetText(settings::kPlayerDevice.section, settings::kPlayerDevice.key, settings::kPlayerDevice.defaultValue);
  transport_.SelectOutput(deviceName_);
  LSoundSourceRef source = owner_.OpenPlaySource();
  if (source->Usable()) {
    rate_ = source->SampleRate();
    lengthMs_ = Ms(source->End());
  }
  // The position text keeps its first look until there is a position to show.
  positionMs_ = std::max<int64_t>(0, owner_.PlayStartOffsetMs());
  thumb_ = SeekThumb(positionMs_, lengthMs_);
  view_.ShowThumb(thumb_);
  if (positionMs_ != 0) view_.ShowPosition(PositionText(positionMs_));
}

// Each playback path reopens the owner's source and refreshes rate_ and lengthMs_. Frames() and
// Ms() convert with whatever rate was read last.
LSoundSourceRef LPlayDialogModel::OpenSource() {
  LSoundSourceRef source = owner_.OpenPlaySource();
  if (source->Usable()) {
    rate_ = source->SampleRate();
    lengthMs_ = Ms(source->End());
  }
  return source;
}

int64_t LPlayDialogModel::Frames(int64_t ms) const { return MsToFrames(ms, rate_); }
int64_t LPlayDialogModel::Ms(int64_t frames) const { return FramesToMs(frames, rate_); }

// While the thumb is held, it shows the user's drag, so only the text follows the position.
void LPlayDialogModel::SetPosition(int64_t ms) {
  positionMs_ = ms;
  view_.ShowPosition(PositionText(ms));
  if (!dragging_) {
    thumb_ = SeekThumb(ms, lengthMs_);
    view_.ShowThumb(thumb_);
  }
}

// An unusable source returns without a message. A missing device shows one.
void LPlayDialogModel::Start() {
  LSoundSourceRef source = OpenSource();
  if (!source->Usable()) return;
  if (!transport_.AnyDevice()) {
    view_.ShowMessage(play_text::kNoDeviceCaption, play_text::kNoDevice, false);
    return;
  }
  // A recording played to its end starts again from the beginning.
  if (lengthMs_ < positionMs_ + kRestartNearEndMs) SetPosition(0);
  source->Seek(Frames(positionMs_));
  // The owner hears of the start only when Play succeeds, but the buttons are refreshed either
  // way.
  if (transport_.Play(source)) owner_.PlayStarted(lengthMs_);
  view_.RefreshButtons();
}

// Shows no message on failure; the caller decides what to do with the returned flag.
bool LPlayDialogModel::PlayFrom(int64_t ms) {
  LSoundSourceRef source = OpenSource();
  if (!source->Usable()) return false;
  SetPosition(std::clamp<int64_t>(ms, 0, lengthMs_));
  source->Seek(Frames(positionMs_));
  const bool started = transport_.Play(source);
  if (started) owner_.PlayStarted(lengthMs_);
  return started;
}

// The owner is told of a stop only when the transport was running, whether playing or paused.
// paused_ is cleared in every case.
void LPlayDialogModel::StopTransport() {
  if (transport_.IsPlaying()) {
    transport_.Stop();
    owner_.PlayStopped(positionMs_);
  }
  paused_ = false;
}

void LPlayDialogModel::Command(int id, int value) {
  namespace id_ = play_control;
  // Cases that break end by refreshing the buttons. kToggle and unknown ids return early.
  switch (id) {
    case id_::kVolume:
      volumeSlider_ = std::clamp(value, 0, kVolumeSliderMax);
      volumeDb_ = VolumeDbOfSlider(volumeSlider_);
      transport_.SetVolume(volumeDb_);
      break;
    case id_::kPlay:
      if (paused_ && transport_.IsPaused()) {
        // A failed Resume leaves paused_ true.
        paused_ = !transport_.Resume();
      } else if (!transport_.IsPlaying() && !Cueing()) {
        paused_ = false;
        Start();
      }
      break;
    case id_::kPause:
      if (!paused_ && transport_.IsPlaying() && !Cueing()) {
        transport_.Pause();
        paused_ = true;
        // Records the frame heard so the text shows where playback paused.
        SetPosition(Ms(transport_.Position()));
      }
      break;
    case id_::kStop:
      if (Cueing()) EndCue(false);
      StopTransport();
      SetPosition(0);
      break;
    case id_::kStart:
    case id_::kStart2:
      GoToStart();
      break;
    case id_::kRewind:
    case id_::kRewind2:
      StartCue(false);
      break;
    case id_::kForward:
    case id_::kForward2:
      StartCue(true);
      break;
    case id_::kEnd:
    case id_::kEnd2:
      GoToEnd();
      break;
    // Clearing seekTicked_ makes the next SeekTick start the preview loop.
    case id_::kThumbPressed:
      dragging_ = true;
      seekTicked_ = false;
      thumb_ = std::clamp(value, 0, kSeekBarMax);
      view_.ShowThumb(thumb_);
      view_.StartSeekTimer();
      break;
    case id_::kThumbReleased: {
      if (!dragging_) break;
      view_.StopSeekTimer();
      // The thumb is in thousandths of the length. Example: thumb 250 with a length of 120,000
      // gives 30,000 ms.
      const int64_t ms = static_cast<int64_t>(thumb_ * 0.001 * static_cast<double>(lengthMs_));
      dragging_ = false;
      // When the drag was scrubbing, the loop is dropped and real playback starts at the release
      // point. Otherwise Seek decides whether to play or only move.
      if (scrubbing_) {
        transport_.Stop();
        preview_.Release();
        scrubbing_ = false;
        paused_ = false;
        PlayFrom(ms);
      } else {
        Seek(ms);
      }
      break;
    }
    case id_::kClose:
      Close(title_);
      break;
    case id_::kToggle:
      // The nested call refreshes the buttons itself, hence the return.
      Command(Playing() ? id_::kPause : id_::kPlay);
      return;
    case id_::kRewindReleased:
    case id_::kForwardReleased:
      if (Cueing()) EndCue(true);
      break;
    default:
      return;
  }
  view_.RefreshButtons();
}

void LPlayDialogModel::MoveThumb(int thumb) {
  if (!dragging_) return;
  thumb_ = std::clamp(thumb, 0, kSeekBarMax);
  view_.ShowThumb(thumb_);
}

// Each tick moves the position text to the thumb, while the thumb itself keeps showing the drag.
void LPlayDialogModel::SeekTick() {
  if (!dragging_) return;
  const int64_t ms = static_cast<int64_t>(thumb_ * 0.001 * static_cast<double>(lengthMs_));
  SetPosition(ms);
  int64_t start = 0, length = 0;
  if (!seekTicked_) {
    seekTicked_ = true;
    // The first tick starts a loop over a window around the thumb.
    LSoundSourceRef source = OpenSource();
    if (!source->Usable()) return;
    const int64_t frame = Frames(ms);
    // The loop window is computed around the thumb's frame from the source's end and
    // previewDivisor_.
    LLoopSource::Window(source->End(), previewDivisor_, frame, start, length);
    if (transport_.IsPlaying()) transport_.Stop();
    paused_ = false;
    preview_ = MakeSource<LLoopSource>(source, start, length, frame);
    // If Play fails, the loop is released, and later ticks only move the text.
    scrubbing_ = transport_.Play(preview_);
    if (!scrubbing_) preview_.Release();
    view_.RefreshButtons();
    return;
  }
  if (scrubbing_ && transport_.IsPlaying()) {
    // preview_ is only ever assigned a LLoopSource in this file, so the cast matches what was
    // stored.
    auto* loop = static_cast<LLoopSource*>(preview_.Get());
    const int64_t frame = Frames(ms);
    // Later ticks slide the running loop's window to the new thumb instead of restarting playback.
    LLoopSource::Window(Frames(lengthMs_), previewDivisor_, frame, start, length);
    loop->MoveTo(start, frame);
  }
}

// Playing unpaused restarts at the new point. A paused transport is stopped, so seeking while
// paused leaves playback stopped.
void LPlayDialogModel::Seek(int64_t ms) {
  if (transport_.IsPlaying() && !transport_.IsPaused()) {
    transport_.Stop();
    PlayFrom(ms);
  } else {
    if (transport_.IsPlaying()) StopTransport();
    SetPosition(std::clamp<int64_t>(ms, 0, lengthMs_));
  }
}

void LPlayDialogModel::GoToStart() {
  // Within the first 1000 ms, with the previous-track flag set, the dialog closes asking for the
  // previous recording.
  if ((ownerFlags_ & kPlayPreviousTrack) && positionMs_ < kPreviousTrackWithinMs) {
    CloseWith(kPlayResultPrevious, kPlayPreviousTrackMessage);
    return;
  }
  if (Cueing()) {
    // The cue stream plays on from the start.
    transport_.Stop();
    SetPosition(0);
    LSoundSourceRef source = OpenSource();
    source->Seek(0);
    cue_ = MakeSource<LCueStream>(source, cueForward_ ? kForwardStartRate : kRewindStartRate,
                                  cueForward_ ? kForwardEndRate : kRewindEndRate, kCueRampMs, false);
    if (!transport_.Play(cue_)) view_.ShowMessage(play_text::kDeviceErrorCaption, play_text::kDeviceError, true);
    return;
  }
  Seek(0);
}

void LPlayDialogModel::GoToEnd() {
  // atEnd allows 1 ms of slack below the length.
  const bool atEnd = positionMs_ >= lengthMs_ - 1;
  // With kPlayEndFirst, the first press only moves to the end and a press at the end asks for the
  // next track. kFindPlayOwnerFlags (0xE1) includes 0x20, 0x40 and 0x80, so all three flags are
  // set.
  const bool next = (ownerFlags_ & kPlayNextTrack) && (!(ownerFlags_ & kPlayEndFirst) || atEnd);
  if (Cueing()) EndCue(false);
  StopTransport();
  SetPosition(lengthMs_);
  if (next) CloseWith(kPlayResultNext, kPlayNextTrackMessage);
}

void LPlayDialogModel::StartCue(bool forward) {
  // Returning here makes key auto-repeat or a second press in the same direction harmless. The
  // opposite direction ends the running cue first.
  if (forward ? cueForward_ : cueRewind_) return;
  if (Cueing()) EndCue(false);
  const bool playing = transport_.IsPlaying() && !transport_.IsPaused();
  if (transport_.IsPlaying()) {
    if (playing) SetPosition(Ms(transport_.Position()));
    transport_.Stop();
  }
  // Rewinding at 0 has nothing to cue. Playback that was running restarts from 0.
  if (!forward && positionMs_ <= 0) {
    if (playing) PlayFrom(0);
    return;
  }
  LSoundSourceRef source = OpenSource();
  if (!source->Usable()) return;
  source->Seek(Frames(positionMs_));
  // Remembered so that EndCue(true) resumes playback only if it was playing before the cue.
  cueWasPlaying_ = playing;
  paused_ = false;
  cue_ = MakeSource<LCueStream>(source, forward ? kForwardStartRate : kRewindStartRate,
                                forward ? kForwardEndRate : kRewindEndRate, kCueRampMs, false);
  // When the device fails, the cue flags stay clear, so the model is not left cueing.
  if (!transport_.Play(cue_)) {
    cue_.Release();
    view_.ShowMessage(play_text::kDeviceErrorCaption, play_text::kDeviceError, true);
    return;
  }
  (forward ? cueForward_ : cueRewind_) = true;
}

void LPlayDialogModel::EndCue(bool restart) {
  if (transport_.IsPlaying()) {
    const int64_t frame = transport_.Position();
    int64_t ms = Ms(frame);
    // A forward cue that reached the length or the cue stream's end snaps the position to the
    // length.
    if (cueForward_ && (ms >= lengthMs_ || frame >= cue_->End())) ms = lengthMs_;
    transport_.Stop();
    SetPosition(std::clamp<int64_t>(ms, 0, lengthMs_));
  }
  cue_.Release();
  cueRewind_ = cueForward_ = false;
  // The cue's resources and flags are cleared before any restart, so PlayFrom sees a non-cueing
  // model.
  if (restart && cueWasPlaying_) PlayFrom(positionMs_);
  cueWasPlaying_ = false;
}

void LPlayDialogModel::KeyPressed(LKey key) {
  switch (key) {
    // Arrow keys act like the rewind and forward buttons until their release.
    case LKey::kLeft: Command(play_control::kRewind); break;
    case LKey::kRight: Command(play_control::kForward); break;
    case LKey::kPageUp:
      // Page keys close with a result but send no message to the parent (0).
      if (ownerFlags_ & kPlayPreviousTrack) CloseWith(kPlayResultPrevious, 0);
      break;
    case LKey::kPageDown:
      if (ownerFlags_ & kPlayNextTrack) CloseWith(kPlayResultNext, 0);
      break;
  }
}

void LPlayDialogModel::KeyReleased(LKey key) {
  if (key == LKey::kLeft && cueRewind_) Command(play_control::kRewindReleased);
  if (key == LKey::kRight && cueForward_) Command(play_control::kForwardReleased);
}

// Playback is stopped before the output is switched. The setting is written without checking the
// result.
void LPlayDialogModel::ChooseDevice(const std::string& name) {
  deviceName_ = name;
  if (transport_.IsPlaying()) StopTransport();
  transport_.SelectOutput(name);
  (void)store_.SetText(settings::kPlayerDevice.section, settings::kPlayerDevice.key, name);
  view_.RefreshButtons();
}

// The result is set before Close, and passing title_ means no title change is reported. The parent
// message is sent only when it is nonzero.
void LPlayDialogModel::CloseWith(int32_t result, uint32_t message) {
  result_ = result;
  owner_.SetPlayResult(result);
  Close(title_);
  view_.CloseDialog();
  if (message != 0) view_.SendToParent(message);
}

void LPlayDialogModel::Close(const std::string& editedTitle) {
  // Close runs once. A later CloseWith still records the result and closes the view.
  if (closed_) return;
  closed_ = true;
  if (Cueing()) EndCue(false);
  if (scrubbing_) {
    view_.StopSeekTimer();
    scrubbing_ = dragging_ = false;
  }
  StopTransport();
  preview_.Release();
  (void)store_.SetInt(settings::kPlayerVolumeDb.section, settings::kPlayerVolumeDb.key, volumeDb_);
  if (editedTitle != title_) {
    title_ = editedTitle;
    owner_.PlayTitleChanged(editedTitle);
  }
  view_.ResetLevels();
}

std::string_view LPlayDialogModel::StartButtonName() const {
  return ownerFlags_ & kPlayPreviousTrack ? play_text::kStartOrPrevious : play_text::kStart;
}

std::string_view LPlayDialogModel::EndButtonName() const {
  return ownerFlags_ & kPlayNextTrack ? play_text::kEndOrNext : play_text::kEnd;
}

void LPlayDialogModel::OnPosition(int64_t frame, const LLevelSet& levels) {
  // While scrubbing, the position follows the thumb. After close, events are dropped.
  if (scrubbing_ || closed_) return;
  view_.ShowLevels(levels);
  int64_t ms = Ms(frame);
  // Only while cueing is the reported position clamped to 0..length.
  if (Cueing()) ms = std::clamp<int64_t>(ms, 0, lengthMs_);
  positionMs_ = ms;
  view_.ShowPosition(PositionText(ms));
  if (!dragging_) {
    thumb_ = SeekThumb(ms, lengthMs_);
    view_.ShowThumb(thumb_);
  }
}

void LPlayDialogModel::OnFinished() {
  // While dragging or scrubbing, the finish belongs to the preview loop and is ignored.
  if (dragging_ || scrubbing_) return;
  if (Cueing()) {
    // Fast forward ran past the end, or rewind reached the start.
    const bool forward = cueForward_;
    transport_.Stop();
    cue_.Release();
    cueRewind_ = cueForward_ = false;
    cueWasPlaying_ = false;
    // A forward cue finishes at the end of the recording, a rewind at 0.
    SetPosition(forward ? lengthMs_ : 0);
    view_.ResetLevels();
    view_.RefreshButtons();
    return;
  }
  // Ordinary playback that ends returns the dialog to position 0.
  StopTransport();
  view_.ResetLevels();
  SetPosition(0);
  view_.RefreshButtons();
}

void LPlayDialogModel::OnError(int32_t code) {
  // The player has stopped itself.
  cue_.Release();
  preview_.Release();
  cueRewind_ = cueForward_ = scrubbing_ = false;
  paused_ = false;
  // The owner is told of the stop with the last position shown, whatever state the model was in.
  owner_.PlayStopped(positionMs_);
  view_.ResetLevels();
  view_.RefreshButtons();
  view_.ShowMessage(play_text::kDeviceErrorCaption,
                    code == kPlayerErrorSourceShort ? play_text::kSourceFailed : play_text::kOutputFailed, true);
}

// ---------------------------------------------------------------------------

LPlayerTransport::LPlayerTransport(LNotifyLoop& loop, std::unique_ptr<LPlaybackDevice> device,
                                   std::unique_ptr<LSoundDevices> devices)
    : player_(std::move(device), loop), devices_(std::move(devices)) {
  // Events only reach a model once SetModel has been called. Until then they are dropped.
  player_.SetListener(this);
}

bool LPlayerTransport::Play(LSoundSourceRef source) { return player_.PlayFile(std::move(source)); }

void LPlayerTransport::OnPlayPosition(int64_t frame, const LLevelSet& levels) {
  if (model_) model_->OnPosition(frame, levels);
}

void LPlayerTransport::OnPlayFinished() {
  if (model_) model_->OnFinished();
}

void LPlayerTransport::OnPlayError(int32_t code) {
  if (model_) model_->OnError(code);
}

}  // namespace aurivo
