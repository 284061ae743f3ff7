// Sound devices: capture into float blocks, playback from a source, and the
// names the user chooses devices by.
//
// The capture list is one index space, rebuilt on every use:
//   0          "[기본 사운드 입력]", the default input
//   1 … M      plain inputs of the sound server by description
//              ("(알수 없는 장치)" when a device has none), kind 0
//   M + 1      "Record Streaming Audio": whatever the computer plays, kind 2
// The streaming entry delivers frames only while something plays on the
// default output; while nothing plays a read returns an empty block every
// kStreamingIdleMs, so a caller can tell "nothing plays" from "device gone".
//
// Threads: the selection operations (CaptureNames, DisplayName,
// SelectByName, Apply) run on the user-interface thread while no recorder
// thread uses the device; Open … Close run on the recorder's thread. A
// playback device is used by the player's threads, one call at a time.
//
// Real-time contract: Read (capture) and Write/WaitFinished (playback)
// allocate nothing; their buffers are sized by Open.
//
// The factories at the end give the sound-server implementation (the
// server client lives in platform/); tests may implement these interfaces
// with scripted devices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "app/core/SettingsStore.h"
#include "engine/Levels.h"
#include "engine/SoundSink.h"
#include "engine/SoundSource.h"

namespace aurivo {

// Device kinds of a capture selection.
inline constexpr int32_t kDeviceKindPlain = 0;        // an input of the server (the wave-in family)
inline constexpr int32_t kDeviceKindDirectSound = 1;  // never listed
inline constexpr int32_t kDeviceKindStreaming = 2;    // the loopback family: "Record Streaming Audio"

// Capture error codes (ErrorCode()).
inline constexpr int32_t kDeviceErrorNone = 0;
inline constexpr int32_t kDeviceErrorNoFormat = 1;     // no format could be opened
inline constexpr int32_t kDeviceErrorNoChannels = 2;   // the sink wants 0 channels
inline constexpr int32_t kDeviceErrorNotFound = 5;     // device not found or not set up
inline constexpr int32_t kDeviceErrorReadFailed = 6;   // a capture read failed
inline constexpr int32_t kDeviceErrorStopped = 7;      // stopped delivering: time-out, server gone

// Playback error codes.
inline constexpr int32_t kPlaybackErrorNoFormat = 1;     // the server refused the stream format
inline constexpr int32_t kPlaybackErrorNoServer = 6;     // no sound server
inline constexpr int32_t kPlaybackErrorNoDevice = 13;    // the named output does not exist
inline constexpr int32_t kPlaybackErrorWriteFailed = 14; // the server refused a block

// Length of a playback buffer, and of one when nobody watches the playback.
inline constexpr int32_t kPlaybackBufferMs = 100;
inline constexpr int32_t kPlaybackUnwatchedBufferMs = 1000;

// Largest capture block, in frames.
inline constexpr int32_t kMaxCaptureBlockFrames = 8192;
// A streaming read with nothing playing returns an empty block after this.
inline constexpr int32_t kStreamingIdleMs = 3000;
// A plain input read that gets nothing for this long fails with error 7.
inline constexpr int32_t kPlainReadTimeoutMs = 25000;

inline constexpr std::string_view kDefaultInputName = "[기본 사운드 입력]";
inline constexpr std::string_view kUnknownDeviceName = "(알수 없는 장치)";
inline constexpr std::string_view kStreamingEntryName = "Record Streaming Audio";
// The channel value stored with the streaming entry's selection.
inline constexpr int32_t kStreamingChannel = 2;

// Playback names: the default output in the list, and the stored value that
// also means it.
inline constexpr std::string_view kDefaultOutputName = "기본 재생 장치";
inline constexpr std::string_view kDefaultOutputStoredName = "[기본 사운드 출력]";

// A capture selection.
struct LSoundDeviceSpec {
  int32_t kind = kDeviceKindPlain;
  int32_t index = 0;    // position in the capture list; 0 = default input
  int32_t channel = 0;  // stored companion value ("%sChannel")
  int32_t flag = 0;     // 1 when found in the streaming family

  bool operator==(const LSoundDeviceSpec&) const = default;
};

class LCaptureDevice {
public:
  virtual ~LCaptureDevice() = default;

  // --- Selection (user-interface thread) ---

  // The capture list, index = position; only the default input when no
  // server is reachable.
  [[nodiscard]] virtual std::vector<std::string> CaptureNames() = 0;
  // Display name of an index; empty when out of range.
  [[nodiscard]] virtual std::string DisplayName(int32_t index) = 0;
  // An input whose description equals `name` exactly wins, then the
  // streaming entry; no match selects the default input (kind 0, index 0).
  [[nodiscard]] virtual LSoundDeviceSpec SelectByName(std::string_view name, int32_t channel) = 0;
  // Takes a selection for the next Open. False (error 5) when its index no
  // longer names a device. Allowed only while closed.
  virtual bool Apply(const LSoundDeviceSpec& spec) = 0;
  [[nodiscard]] virtual LSoundDeviceSpec Spec() const = 0;

  // --- Capture (recorder thread) ---

  // Opens the applied device for the sink's rate and channels. When the
  // device refuses that format the nearest it offers is opened and `sink` is
  // replaced by a converter chain (ConvertSink) that accepts it. False with
  // ErrorCode() 1, 2 or 5 on failure.
  [[nodiscard]] virtual bool Open(LSoundSinkRef& sink) = 0;
  // The rate the device runs at natively (the streaming entry: the default
  // output's rate); `fallback` when unknown.
  [[nodiscard]] virtual int32_t DeviceRate(int32_t fallback) = 0;
  // Format in effect after Open: what Read delivers.
  [[nodiscard]] virtual int32_t SampleRate() const = 0;
  [[nodiscard]] virtual int32_t Channels() const = 0;
  // Most frames one Read delivers (≤ kMaxCaptureBlockFrames); the caller's
  // buffer holds BlockFrames() × Channels() floats.
  [[nodiscard]] virtual int32_t BlockFrames() const = 0;

  [[nodiscard]] virtual bool Start() = 0;
  // Waits for one block and converts it into `buffer` (interleaved float).
  // True with `frames` set (0 = an empty block: nothing plays). False when
  // `stopHandle` (a poll()-able handle, -1 for none) is signalled, with
  // ErrorCode() 0, or on failure with ErrorCode() 6 or 7.
  [[nodiscard]] virtual bool Read(float* buffer, int32_t& frames, int stopHandle) = 0;
  // After Stop: frames still held by the device, without waiting (0 = none).
  [[nodiscard]] virtual int32_t Drain(float* buffer) = 0;
  virtual void Stop() = 0;
  virtual void Close() = 0;

  [[nodiscard]] virtual int32_t ErrorCode() const = 0;
  virtual void ClearError() = 0;
};

class LPlaybackDevice {
public:
  virtual ~LPlaybackDevice() = default;

  // Opens the named output for the source's rate and channels (0 counts as 1)
  // as 32-bit float. The name may carry a bracketed prefix ("[MME] …");
  // empty, kDefaultOutputName and kDefaultOutputStoredName mean the default
  // output. Starts paused when asked. False with ErrorCode() on failure; the
  // source is released then.
  [[nodiscard]] virtual bool Open(std::string_view deviceName, LSoundSourceRef source, bool startPaused) = 0;
  // Reads `frames` frames (1 … BufferFrames()) from the source and queues
  // them, remembering the source position after the read and the buffer's
  // peak levels. False when all BufferCount() buffers are queued or the
  // server refused (14).
  [[nodiscard]] virtual bool Write(int32_t frames) = 0;
  // A whole buffer.
  [[nodiscard]] bool Write() { return Write(BufferFrames()); }
  // Looks whether the oldest queued buffer has been heard, without waiting;
  // when it has, publishes its position and levels and frees it. With
  // kPollWaiting, `waitMs` (when given) receives how long until it should
  // be heard, at least 1.
  enum class LPollResult : uint8_t { kFinished, kWaiting, kNothingQueued, kGone };
  [[nodiscard]] virtual LPollResult PollFinished(int32_t* waitMs) = 0;
  // Waits until the oldest queued buffer has been heard, then publishes its
  // position and levels. False when `stopHandle` is signalled, nothing is
  // queued, or the server is gone.
  [[nodiscard]] virtual bool WaitFinished(int stopHandle) = 0;
  // Frames handed over and not yet heard. While paused this is exact (the
  // server is asked what it took), so a player that drops the queue and
  // moves its source back by this much neither skips nor repeats.
  [[nodiscard]] virtual int64_t FramesNotHeard() = 0;
  [[nodiscard]] virtual int32_t QueuedBuffers() const = 0;
  [[nodiscard]] virtual int32_t BufferFrames() const = 0;
  [[nodiscard]] virtual int32_t BufferCount() const = 0;
  // Bytes of one frame as the output carries it (16-bit samples to an
  // output that keeps no more, else floats); 0 while closed.
  [[nodiscard]] virtual int32_t FrameBytes() const = 0;
  // The published position (source frames) and levels.
  [[nodiscard]] virtual int64_t Position() const = 0;
  [[nodiscard]] virtual LLevelSet Levels() const = 0;
  virtual void Pause(bool paused) = 0;
  // The source has no more: play what is queued even when it is less than
  // the output waits for before it starts.
  virtual void Drain() = 0;
  // Drops queued audio, closes the output and releases the source.
  virtual void Close() = 0;
  // Level in dB, mapped as PlaybackVolumeValue does.
  virtual void SetVolume(int8_t dB) = 0;
  [[nodiscard]] virtual int32_t ErrorCode() const = 0;
  // The rate the default output runs at, `fallback` when unknown: the
  // format a converted source is offered in when the source's own is refused.
  [[nodiscard]] virtual int32_t DeviceRate(int32_t fallback) = 0;
  // Whether anything shows the playback (on unless set), from the next Open
  // on. Unwatched, buffers are kPlaybackUnwatchedBufferMs long (positions
  // are published once per buffer), the output may run at a long latency,
  // and no levels are measured: fewer writes, wake-ups and passes over
  // the sound.
  virtual void SetWatched(bool watched) = 0;
};

// The server's outputs and the default one, followed through server events.
class LSoundDevices {
public:
  virtual ~LSoundDevices() = default;
  // False when no sound server is reachable.
  [[nodiscard]] virtual bool Connected() = 0;
  // kDefaultOutputName, then the outputs by description.
  [[nodiscard]] virtual std::vector<std::string> PlaybackNames() = 0;
  // Description of the current default output (empty without a server).
  [[nodiscard]] virtual std::string DefaultPlaybackName() = 0;
  // Counts changes of the default output (and losses of the server); cheap,
  // any thread.
  [[nodiscard]] virtual uint64_t DefaultPlaybackChanges() const = 0;
  // A poll()-able handle that becomes readable on such a change (manual
  // reset: ResetChangeHandle()).
  [[nodiscard]] virtual int ChangeHandle() const = 0;
  virtual void ResetChangeHandle() = 0;
};

// Linear output volume for a level in dB: 1 below −47 dB, v × 1424 + 68352
// from −47 to −2 dB, 0xFFFF above (the same for every channel).
[[nodiscard]] constexpr uint16_t PlaybackVolumeValue(int8_t dB) {
  if (dB < -47) return 1;
  if (dB <= -2) return static_cast<uint16_t>(dB * 1424 + 68352);
  return 0xFFFF;
}

// The sound-server implementations.
[[nodiscard]] std::unique_ptr<LCaptureDevice> CreateCaptureDevice();
[[nodiscard]] std::unique_ptr<LPlaybackDevice> CreatePlaybackDevice();
[[nodiscard]] std::unique_ptr<LSoundDevices> CreateSoundDevices();

// Load and save a selection through the settings store: the display name
// under the setting's key and the channel value under "<key>Channel".
[[nodiscard]] LSoundDeviceSpec LoadDeviceSelection(LCaptureDevice& device, const LSettingsStore& store,
                                                   const LDeviceSetting& setting);
bool SaveDeviceSelection(LCaptureDevice& device, const LSettingsStore& store, const LDeviceSetting& setting,
                         const LSoundDeviceSpec& spec);

}  // namespace aurivo
