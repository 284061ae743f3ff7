// The sound server (PulseAudio, or PipeWire through pipewire-pulse) as the
// engine's devices need it: what it offers, one record stream, one playback
// stream, and the default output followed through server events.
//
// Every object here owns its own connection (a threaded main loop and a
// context), so a recorder thread, a player and the user-interface thread
// never wait on each other's lock, and the loss of the server fails each of
// them on its own. Nothing is spawned: without a reachable server every
// operation fails promptly (the connection attempt is bounded by
// kServerConnectTimeoutMs).
//
// Samples cross this interface as interleaved 32-bit float frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aurivo {

inline constexpr int32_t kServerConnectTimeoutMs = 5000;
inline constexpr int32_t kServerOperationTimeoutMs = 5000;
// Fragment size asked of record streams. It is also the latency the server
// gives the recorded source, which for a monitor bounds how much of a new
// playback stream's start the output's rewind hides from the monitor (about
// 6 ms at 10 ms; 30 to 40 ms at 40 ms), so it stays small.
inline constexpr int32_t kServerRecordFragmentMs = 10;
// A reader looks at the server's data at most this often: fragments come
// every few milliseconds, and waking once for several of them is what makes
// recording cheap. Well under the 50 ms a stream's start may take to show.
inline constexpr int32_t kServerCaptureWakeMs = 40;
// A streaming reader that has passed nothing on and seen nothing play on the
// monitored output for this long rests (see LServerCapture::Read). Longer
// than the tail a monitor may still deliver after its last stream has gone.
inline constexpr int32_t kServerCaptureRestAfterMs = 500;

// Latency a playback stream asks for unless told: short enough that its
// output (and the output's monitor) does not run at the server's 2 s default.
inline constexpr int32_t kServerPlaybackLatencyMs = 300;

struct LServerDevice {
  std::string name;         // the server's name ("alsa_input…", "speakers")
  std::string description;  // what people see
};

struct LServerSnapshot {
  bool reachable = false;
  std::vector<LServerDevice> inputs;  // sources that are not monitors
  std::vector<LServerDevice> outputs; // sinks
  std::string defaultOutput;          // sink name
  std::string defaultInput;           // source name
  uint32_t defaultOutputRate = 0;     // 0 when unknown
};

// One short-lived connection: the lists and defaults as they are now.
[[nodiscard]] LServerSnapshot QueryServer();

// Outcome of LServerCapture::Read.
enum class LServerReadResult : uint8_t {
  kData,     // frames delivered (0 frames: the wait ran out with nothing to deliver)
  kStopped,  // the stop handle was signalled
  kGone,     // the server or the stream is gone
};

// One record stream. Open … Close, Read and ReadAvailable run on one thread
// (the recorder's), which also runs the stream's server connection inside
// those calls; OutputActive, MsSinceDelivery and Gone may be asked from any
// thread. Streaming adds a second, small connection with a loop thread of
// its own that follows the playback streams of the monitored output and
// sleeps while nothing changes.
class LServerCapture {
public:
  LServerCapture();
  ~LServerCapture();
  LServerCapture(const LServerCapture&) = delete;
  LServerCapture& operator=(const LServerCapture&) = delete;

  // Records `rate` Hz × `channels` float frames from the input named `input`
  // (empty: the default input), or with `streaming` from the monitor of the
  // current default output. The stream starts corked. False when the server
  // cannot be reached, refuses the format, or has no such input.
  [[nodiscard]] bool Open(const std::string& input, bool streaming, int32_t rate, int32_t channels);
  [[nodiscard]] bool IsOpen() const;
  // Start drops what an earlier run left unread (as it arrives, without
  // passing it on) and uncorks; Stop corks, keeping what was captured for
  // ReadAvailable.
  bool Start();
  void Stop();
  void Close();

  // Waits up to `timeoutMs` for frames and converts at most `maxFrames` into
  // `out`. A plain input waits until `maxFrames` frames are there, a
  // streaming one returns whatever has arrived. Streaming: monitor data is
  // passed on while at least one uncorked playback stream feeds the
  // monitored output, or when it holds a non-zero sample (the sound of a
  // stream whose start the server has not announced yet, or the tail of one
  // that just ended); the monitor's idle zeros are dropped.
  // Frames that do not fit stay for the next read. `stopHandle` (poll()-able,
  // -1 for none) ends the wait. Consecutive looks at the server are at least
  // kServerCaptureWakeMs apart, but for the quick ones that take what
  // gathered during a rest (below). Allocates nothing.
  //
  // Streaming, while nothing plays: after kServerCaptureRestAfterMs without
  // sound or stream the read rests. It does not look at the record at all
  // (the stream stays uncorked and the server keeps what the monitor
  // delivers) and sleeps until a playback stream appears on the monitored
  // output, the stop handle, the time-out, or the longest rest the server's
  // buffer allows (half of what it holds, so nothing is lost). Then it asks
  // the server how much gathered and takes all of it, batch after batch,
  // before passing anything on as while a stream plays: the idle zeros of
  // the rest are dropped even when a stream has begun meanwhile, and sound
  // among them is kept.
  [[nodiscard]] LServerReadResult Read(float* out, int32_t maxFrames, int32_t& frames, int stopHandle,
                                       int32_t timeoutMs);
  // Frames that can be read now without waiting, up to `maxFrames`.
  [[nodiscard]] int32_t ReadAvailable(float* out, int32_t maxFrames);

  // Streaming: whether an uncorked playback stream feeds the monitored output.
  [[nodiscard]] bool OutputActive() const;
  // The monitored output's rate once open (0 when not streaming).
  [[nodiscard]] uint32_t MonitoredRate() const;
  // Milliseconds since the server last handed over a fragment (passed on or
  // dropped as idle), or since Start when none came yet. A resting read
  // counts as taking delivery (the server gathers for it): 0 while it
  // rests, and its wake-up counts as a delivery.
  [[nodiscard]] int64_t MsSinceDelivery() const;
  // The server or the stream went away.
  [[nodiscard]] bool Gone() const;
  // Reader's thread: frames the server has handed over since Open, passed
  // on, dropped as idle or skipped. While the stream runs it keeps up with
  // the source's clock, less what gathers during one rest; a server whose
  // buffer ran over (and threw frames away) leaves it behind.
  [[nodiscard]] int64_t FramesTaken() const;

  struct State;

private:
  std::unique_ptr<State> state_;
};

// One playback stream of 32-bit float frames, or of 16-bit ones when the
// output keeps no more than 16 bits (SixteenBit). Its server connection runs
// inside the calls (no loop thread); they may come from several threads,
// one at a time or not (a mutex orders them).
class LServerPlayback {
public:
  LServerPlayback();
  ~LServerPlayback();
  LServerPlayback(const LServerPlayback&) = delete;
  LServerPlayback& operator=(const LServerPlayback&) = delete;

  // `output` empty: the default output. Starts corked when `paused`.
  // `latencyMs`: how far ahead of the output the stream keeps its queue; the
  // output (and its monitor) runs no slower than the smallest latency any
  // stream asks, and wakes the server and this client about that often.
  [[nodiscard]] bool Open(const std::string& output, int32_t rate, int32_t channels, bool paused,
                          int32_t latencyMs = kServerPlaybackLatencyMs);
  [[nodiscard]] bool IsOpen() const;
  // Open: the stream takes 16-bit little-endian samples, not floats.
  [[nodiscard]] bool SixteenBit() const;
  void Close();
  // Lends the stream's own memory for up to `frames` frames of its sample
  // format, and sets `frames` to how many fit (the server's blocks may hold
  // fewer): filled there, they need no copy. Null when the stream takes
  // nothing more.
  [[nodiscard]] void* BeginWrite(int32_t& frames);
  // Queues the `frames` frames written into what BeginWrite lent. False when
  // the server refused them.
  [[nodiscard]] bool CommitWrite(int32_t frames);
  // Sends what was queued and takes what the server said meanwhile.
  void Flush();
  // Frames of this stream played so far (heard, latency accounted for).
  [[nodiscard]] int64_t FramesPlayed();
  [[nodiscard]] int64_t FramesWritten() const;
  // Frames the server has taken from this stream so far, asked of the server
  // (one round trip). On a corked stream this is exact: what the output has
  // rendered, less what it took back on corking (an output that rewinds
  // returns the part it had not played yet). -1 when it cannot be asked.
  [[nodiscard]] int64_t FramesConsumed();
  void Pause(bool paused);
  // Plays what is queued even when it is less than the stream waits for
  // before it starts (the last frames of a sound).
  void Trigger();
  // Linear amplitude factor 0..1 on every channel.
  void SetVolume(double linear);
  [[nodiscard]] bool Gone() const;

  struct State;

private:
  std::unique_ptr<State> state_;
};

// The default output's description, kept current from server events.
class LServerWatch {
public:
  LServerWatch();
  ~LServerWatch();
  LServerWatch(const LServerWatch&) = delete;
  LServerWatch& operator=(const LServerWatch&) = delete;

  // Connects when not connected (again after the server went away).
  [[nodiscard]] bool Connect();
  [[nodiscard]] bool Connected() const;
  // Description of the default output; empty when not connected.
  [[nodiscard]] std::string DefaultOutputDescription() const;
  // Counts changes of the description and losses of the connection.
  [[nodiscard]] uint64_t Changes() const;
  // Readable (eventfd) after a change until ResetChangeHandle().
  [[nodiscard]] int ChangeHandle() const;
  void ResetChangeHandle();

  struct State;

private:
  std::unique_ptr<State> state_;
};

}  // namespace aurivo
