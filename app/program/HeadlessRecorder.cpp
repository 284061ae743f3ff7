/*
 * Adapts the recording control to a process with no window: the control's display calls become log
 * lines or nothing, and its retry timer becomes a steady-clock deadline that the host loop polls.
 * StartTimer arms it, OnTimer re-arms it for the next period before handing it to the control, and
 * StopTimer disarms it; other timers are ignored.
 */
#include "HeadlessRecorder.h"

#include "platform/Shell.h"

namespace aurivo {
namespace {

// Said when a second start asks to show a window that does not exist.
constexpr std::string_view kNoWindow = "Aurivo가 창 없이 실행 중입니다.";

}  // namespace

LHeadlessRecorder::LHeadlessRecorder(LNotifyQueue& queue, LRecordingSession& session, LActivityLog& log,
                                     const LSettingsStore& store)
    : LNotifyTarget(queue), queue_(queue), log_(log), control_(session, log, store, *this, *this) {
  control_.SetRearmAfterReconnect(true);
  control_.SetRecordHint(control_text::kRunStartToRecord);
}

int32_t LHeadlessRecorder::NextDeadlineMs() const {
  if (!retryArmed_) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(retryDue_ - Clock::now()).count();
  // A deadline already passed gives 0, so the wait returns at once; e.g. due 300 ms ago, -300
  // becomes 0.
  return left < 0 ? 0 : static_cast<int32_t>(left);
}

void LHeadlessRecorder::OnTimer() {
  // The loop calls this after every wakeup, so calls that come before the deadline return here.
  if (!retryArmed_ || Clock::now() < retryDue_) return;
  retryDue_ = Clock::now() + std::chrono::milliseconds(retryMs_);  // repeating, as a window timer
  control_.OnTimer(LControlTimer::kRetry);
}

void LHeadlessRecorder::StartTimer(LControlTimer timer, int32_t ms) {
  if (timer != LControlTimer::kRetry) return;  // no icon to blink
  retryArmed_ = true;
  retryMs_ = ms;
  retryDue_ = Clock::now() + std::chrono::milliseconds(ms);
}

void LHeadlessRecorder::StopTimer(LControlTimer timer) {
  if (timer == LControlTimer::kRetry) retryArmed_ = false;
}

void LHeadlessRecorder::OpenAddress(const std::string& address) {
  [[maybe_unused]] const bool opened = OpenWithDesktop(address);
}

void LHeadlessRecorder::Raise() { log_.Add(kNoWindow); }

void LHeadlessRecorder::DispatchFor(int32_t ms) {
  queue_.PumpUntil([] { return false; }, ms);
}

void LHeadlessRecorder::ShowUploadDone() { log_.Add(control_text::kUploadDone); }

}  // namespace aurivo
