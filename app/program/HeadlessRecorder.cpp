#include "HeadlessRecorder.h"

#include <strings.h>

#include "app/NotifyCodes.h"

namespace aurivo {
namespace {

constexpr const char* kConnected = "기본 출력 장치에 성공적으로 연결되었습니다.";
constexpr const char* kCannotRecord =
    "Aurivo은 스트리밍 오디오를 녹음할 수 없습니다. 윈도우 설정에서 기본 출력 장치를 선택하세요.";
constexpr const char* kReceiving = "Aurivo이 오디오 스트림을 수신하고 있습니다.";
constexpr const char* kClickToRecord = "이 오디오 스트림을 녹음하려면 \"레코딩 시작\"을 클릭합니다.";
constexpr const char* kStreamStopped = "오디오 스트림이 중지되었습니다.";
constexpr const char* kWaitingNext = "새 오디오 녹음을 대기 중임.";
constexpr const char* kCannotCreate = "출력 파일을 만들 수 없습니다! 디렉토리 권한을 확인하십시오.";
constexpr const char* kRecordingTo = "오디오 스트림이 파일에 녹음되고 있음: ";
constexpr const char* kDeviceChanged = "기본 출력 장치가 변경됨.";
constexpr const char* kModeOff = "레코딩 모드가 꺼져 있습니다.";
constexpr const char* kModeOn = "레코딩 모드가 켜져 있습니다.";
constexpr const char* kWaitingStream = "오디오 스트림을 녹음하기 위해 대기 중입니다.";

bool Is(const char* argument, const char* option) { return strcasecmp(argument, option) == 0; }

}  // namespace

LCommandLineOptions ParseCommandLine(int argc, const char* const* argv) {
  LCommandLineOptions options;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (Is(a, "--headless")) options.headless = true;
    else if (Is(a, "-start")) options.start = true;
    else if (Is(a, "-stop")) options.stop = true;
    else if (Is(a, "-shutdown")) options.shutdown = true;
    else if (Is(a, "--version")) options.version = true;
    else if (Is(a, "-restartdriver")) continue;  // accepted and ignored
    else options.ignored.emplace_back(a);
  }
  return options;
}

LHeadlessRecorder::LHeadlessRecorder(LNotifyLoop& loop, LRecordingSession& session, LActivityLog& log)
    : LNotifyTarget(loop), session_(session), log_(log) {}

void LHeadlessRecorder::Begin() { TryStartSession(true); }

void LHeadlessRecorder::TryStartSession(bool firstTry) {
  timerArmed_ = false;
  if (session_.StartSession(*this)) {
    connected_ = true;
    reportedNoServer_ = false;
    log_.Add(kConnected);
    return;
  }
  connected_ = false;
  // One clear line, not one every two seconds.
  if (firstTry || !reportedNoServer_) log_.AddError(kCannotRecord);
  reportedNoServer_ = true;
  timerArmed_ = true;
  timerDue_ = Clock::now() + std::chrono::milliseconds(kRetryMs);
}

bool LHeadlessRecorder::ProcessCommandLine(const LCommandLineOptions& options) {
  if (options.start && !RecordingModeOn()) ToggleRecording();
  if (options.stop && RecordingModeOn()) ToggleRecording();
  return options.shutdown;
}

void LHeadlessRecorder::ToggleRecording() {
  if (!session_.ToggleRecording()) {
    log_.Add(kModeOff);
    return;
  }
  log_.Add(kModeOn);
  if (!receiving_) log_.Add(kWaitingStream);
}

void LHeadlessRecorder::End() {
  timerArmed_ = false;
  session_.StopSession();
}

int32_t LHeadlessRecorder::NextDeadlineMs() const {
  if (!timerArmed_) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timerDue_ - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int32_t>(left);
}

void LHeadlessRecorder::OnTimer() {
  if (timerArmed_ && Clock::now() >= timerDue_) TryStartSession(false);
}

void LHeadlessRecorder::OnMessage(LNotifyMessage& message) {
  if (message.message < kSessionMessageBase) return;
  switch (static_cast<SessionCode>(message.message - kSessionMessageBase)) {
    case SessionCode::StreamStarted:
      receiving_ = true;
      log_.Add(kReceiving);
      if (!RecordingModeOn()) log_.Add(kClickToRecord);
      break;
    case SessionCode::StreamEnded:
      OnStreamEnded();
      break;
    case SessionCode::OutputFailed:
      log_.AddError(kCannotCreate);
      break;
    case SessionCode::OutputOpened: {
      const auto* text = dynamic_cast<const LSessionText*>(message.payload.get());
      log_.Add(std::string(kRecordingTo) + (text ? text->text : std::string()));
      break;
    }
    case SessionCode::DeviceChanged:
      OnDeviceChanged();
      break;
    default:  // levels and recorded time have no display here
      break;
  }
}

void LHeadlessRecorder::OnStreamEnded() {
  receiving_ = false;
  log_.Add(kStreamStopped);
  if (RecordingModeOn()) {
    session_.OnStreamEnded();
    log_.Add(kWaitingNext);
  }
}

void LHeadlessRecorder::OnDeviceChanged() {
  receiving_ = false;
  log_.Add(kDeviceChanged);
  if (RecordingModeOn()) {
    [[maybe_unused]] const bool on = session_.ToggleRecording();
    log_.Add(kModeOff);
  }
  session_.StopSession();
  connected_ = false;
  // The new default output gets a moment to settle before the restart.
  timerArmed_ = true;
  timerDue_ = Clock::now() + std::chrono::milliseconds(kRetryMs);
}

}  // namespace aurivo
