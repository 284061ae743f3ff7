// LLogvaultSink: one recorded stream sent live to a Logvault recording server.
//
// The session writes 8000 Hz mono samples (full scale ±1.0) into a ring of
// 64000 samples; the sink's worker connects to the first reachable server of
// the list, greets it with the access code, names the recording and then
// sends one GSM 06.10 frame message per 160 samples.
//
// Wire messages (text in UTF-8):
//   greeting  0x1B 0x00, the access code in a 64-byte field (at most 63 bytes,
//             zero-filled)                                        → server
//   answer    0x3C, status (0 accepted, 3 access code refused)  ← server
//   name      0xFF, n (≤ 255), the first n bytes of the name       → server
//   frame     0x80 0x21, one 33-byte GSM 06.10 frame (0xD signature) → server
//
// The audio is never lost: when no server can be reached, a server refuses
// or the connection breaks, or the server takes the audio more slowly than
// the ring can hold, the rest of the stream (from the first sample not
// handed to the connection) goes to a local WAV file through the fallback
// opener, and the log says so in one line. An unfinished connection at the
// end of the stream gets a short grace period to deliver the ring; whatever
// it leaves unsent goes to the file too.
//
// Threads: construction, Write() and destruction on the session's thread; the
// worker owns the connection. Write() copies into the ring and signals the
// worker; it allocates nothing and never waits for the worker (the switch to
// the fallback file is the one exception: it stops the worker, within 200 ms,
// and opens the file, once per stream).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/WorkerThread.h"
#include "codecs/Gsm610.h"
#include "codecs/RecordingOutputs.h"
#include "engine/SoundSink.h"
#include "platform/Event.h"
#include "platform/Socket.h"

namespace aurivo {

// Log texts of the connection.
namespace logvault_text {
inline constexpr std::string_view kCannotConnect = "Logvault 레코더 @에 연결할 수 없음 ";
inline constexpr std::string_view kBroken = "고장난 Logvault에 연결";
inline constexpr std::string_view kNoAnswer = "Logvault 응답 없음";
inline constexpr std::string_view kInvalidAnswer = "Logvault 응답이 유효하지 않거나 손상됨";
inline constexpr std::string_view kCodeRefused = "Logvault 레코더는 당신의 엑세스 코드를 허용하지 않습니다.";
// The switch to the local file (followed by its path), and its failure.
inline constexpr std::string_view kFallback = "Logvault로 보내지 못한 나머지 스트림을 파일에 녹음합니다: ";
inline constexpr std::string_view kFallbackOverflow =
    "Logvault 서버가 오디오를 제때 받지 못해 나머지 스트림을 파일에 녹음합니다: ";
inline constexpr std::string_view kFallbackFailed =
    "Logvault로 보내지 못한 오디오를 저장할 파일을 만들 수 없습니다! 디렉토리 권한을 확인하십시오.";
// What the session reports as the output of a Logvault recording (+ the server list).
inline constexpr std::string_view kOutputText = "Logvault 서버: ";
}  // namespace logvault_text

// Opens the local file for the rest of a stream (8000 Hz mono); `path`
// receives its path. Called on the session's thread, at most once per sink.
using LLogvaultFallbackOpener = std::function<LSoundSinkRef(std::string& path)>;

// The server list: items separated by commas; an item may be double-quoted
// (a doubled double quote inside stands for one). Blanks around items and
// empty items are dropped.
[[nodiscard]] std::vector<std::string> SplitLogvaultServers(std::string_view list);

// The 66-byte greeting for `accessCode`.
[[nodiscard]] std::array<uint8_t, 66> LogvaultGreeting(std::string_view accessCode);

class LLogvaultSink final : public LSoundSink, private LWorkerThread {
public:
  static constexpr int32_t kSampleRate = 8000;
  static constexpr size_t kRingSamples = 64000;  // 8 seconds
  static constexpr uint16_t kDefaultPort = 4080;
  static constexpr int32_t kConnectLimitMs = 60000;
  static constexpr int32_t kResolveLimitMs = 60000;
  static constexpr int32_t kTransferLimitMs = 5000;
  static constexpr int32_t kDataWaitMs = 60000;
  // At the end of a stream the worker may finish sending the ring for this
  // long; the session's thread waits meanwhile.
  static constexpr int32_t kDrainLimitMs = 1000;
  static constexpr size_t kAccessCodeBytes = 63;
  static constexpr size_t kTextUnits = 259;  // the list and the code, in UTF-16 units

  // Starts the worker. `log` receives the activity-log lines (from the
  // worker's thread too); `fallback` opens the local file when needed.
  LLogvaultSink(std::string_view serverList, std::string_view accessCode, std::string_view recordingName,
                LOutputLogFunction log, LLogvaultFallbackOpener fallback);
  ~LLogvaultSink() override;

  // Push: appends mono samples to the ring, or to the fallback file.
  void Write(const float* samples, int32_t count) override;

  // Set when the worker's body has returned.
  [[nodiscard]] bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // The fallback file's path, empty while none was made (session thread).
  [[nodiscard]] const std::string& FallbackPath() const { return fallbackPath_; }

  // The process-wide index of the server tried first by the next recording.
  [[nodiscard]] static size_t NextServerIndex();

private:
  enum Outcome : uint8_t { kRunning, kDelivered, kFailed };

  void Run() override;
  // The connection from first attempt to close; true when every whole frame
  // of the ended stream was sent.
  [[nodiscard]] bool Stream();
  [[nodiscard]] bool ConnectToAServer(LSocket& socket, const LCancel& cancel);
  [[nodiscard]] bool Greet(LSocket& socket, const LCancel& cancel);
  [[nodiscard]] bool SendFrames(LSocket& socket, const LCancel& cancel);
  void Log(std::string_view line, bool error) const;

  // Session thread: stops the worker and sends everything unsent, and all
  // later pushes, to the fallback file.
  void TakeOver(bool overflow);
  void FlushRing();

  std::string serverList_;
  std::string accessCode_;
  std::string name_;
  LOutputLogFunction log_;
  LLogvaultFallbackOpener fallbackOpener_;

  // The ring: the session thread advances written_, the worker read_ (after
  // a frame has been handed to the connection).
  std::unique_ptr<float[]> ring_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  LEvent dataEvent_;
  LEvent spaceEvent_;
  std::atomic<bool> ending_{false};

  std::atomic<uint8_t> outcome_{kRunning};
  std::atomic<bool> finished_{false};
  LEvent finishedEvent_;

  LGsmEncoder encoder_;  // worker only; its state carries over from frame to frame

  // Session thread only.
  uint64_t writtenLocal_ = 0;
  bool fallbackActive_ = false;
  LSoundSinkRef fallback_;
  std::string fallbackPath_;
};

}  // namespace aurivo
