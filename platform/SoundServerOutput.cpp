// Playback streams and the default-output watch on libpulse.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/PulseConnection.h"
#include "platform/SoundServer.h"

namespace aurivo {
namespace {

// The server's timing this fresh is used again, moved on by the time since.
constexpr pa_usec_t kTimingFreshUs = 5 * PA_USEC_PER_MSEC;

std::string Text(const char* text) { return text ? text : ""; }

// Full level is the server's own unity, exactly: the conversion from a
// linear factor of 1.0 can land a step off it, which scales every sample.
pa_volume_t ServerVolume(double linear) {
  return linear >= 1.0 ? PA_VOLUME_NORM : pa_sw_volume_from_linear(linear);
}

}  // namespace

// ---------------------------------------------------------------------------
// Playback
//
// The stream's connection has no loop thread of its own: the threads that
// use the stream (the player's, one at a time) run it inside their calls,
// sending what they wrote and taking what the server said then. A player
// looks at its stream several times a second at the least, which is all
// the server's messages (requests, timing, the release of shared blocks)
// need; a loop thread woke for each of them, and fought the writer for its
// lock, for most of the cost of playing.

struct LServerPlayback::State {
  LPulseConnection connection{"Aurivo playback", LPulseLoopKind::kCallerThread};
  std::mutex mutex;  // the connection and the stream, between the player's threads
  pa_stream* stream = nullptr;
  int32_t rate = 0;
  int32_t channels = 0;
  size_t sampleBytes = sizeof(float);  // 2 for a 16-bit stream
  int64_t framesWritten = 0;
  std::atomic<bool> failed{false};
  void* lent = nullptr;  // what BeginWrite lent, until CommitWrite
  pa_usec_t timingAsked = 0;  // when FramesPlayed last asked for the timing
  pa_usec_t timingAt = 0;     // when that timing arrived
  bool corked = false;
  // A stream that has run dry: the read index it ran dry at, and how far
  // the output had played it (µs of the stream) at dryAt.
  bool dry = false;
  int64_t dryRead = -1;
  int64_t dryHeardUs = 0;
  pa_usec_t dryAt = 0;
  int64_t played = 0;  // the most FramesPlayed has said
  bool volumeSet = false;
  double volume = 1.0;
  pa_volume_t streamVolume = PA_VOLUME_INVALID;  // what the open stream was given

  // Mutex held: what waits to be sent goes, what arrived is taken. A write
  // of one long buffer is several blocks, each a message of its own.
  void Pump() { (void)connection.DispatchPending(kPumpRounds); }
  static constexpr int32_t kPumpRounds = 64;

  [[nodiscard]] int64_t FrameBytes() const { return int64_t{channels} * static_cast<int64_t>(sampleBytes); }

  // Connected: the sample format `output` (empty: the default) runs at,
  // or PA_SAMPLE_INVALID when the server does not say.
  pa_sample_format_t OutputFormat(const std::string& output) {
    pa_sample_format_t format = PA_SAMPLE_INVALID;
    (void)connection.WaitOperation(
        pa_context_get_sink_info_by_name(
            connection.Context(), output.empty() ? "@DEFAULT_SINK@" : output.c_str(),
            [](pa_context*, const pa_sink_info* sink, int eol, void* userdata) {
              if (eol == 0 && sink) *static_cast<pa_sample_format_t*>(userdata) = sink->sample_spec.format;
            },
            &format),
        kServerOperationTimeoutMs);
    return format;
  }
};

LServerPlayback::LServerPlayback() : state_(std::make_unique<State>()) {}

LServerPlayback::~LServerPlayback() { Close(); }

bool LServerPlayback::Open(const std::string& output, int32_t rate, int32_t channels, bool paused,
                           int32_t latencyMs) {
  Close();
  State& s = *state_;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
  if (rate <= 0 || channels <= 0 || channels > static_cast<int32_t>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)) return false;
  std::lock_guard guard(s.mutex);
  if (!s.connection.Connect(kServerConnectTimeoutMs)) return false;
  // An output that keeps 16 bits or fewer gets 16-bit samples: floats would
  // be cut to that in the server anyway, and half the bytes pass through
  // the shared memory, in half the messages.
  const pa_sample_format_t outputFormat = s.OutputFormat(output);
  if (outputFormat != PA_SAMPLE_INVALID && pa_sample_size_of_format(outputFormat) <= 2) spec.format = PA_SAMPLE_S16LE;
  s.sampleBytes = pa_sample_size(&spec);
  s.rate = rate;
  s.channels = channels;
  s.framesWritten = 0;
  s.failed = false;
  s.timingAsked = s.timingAt = 0;
  s.corked = paused;
  s.dry = false;
  s.played = 0;
  pa_channel_map map;
  pa_channel_map_init_extend(&map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_DEFAULT);
  s.stream = pa_stream_new(s.connection.Context(), "Aurivo playback", &spec, &map);
  if (!s.stream) return false;
  pa_stream_set_state_callback(
      s.stream,
      [](pa_stream* stream, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->failed = true;
      },
      &s);
  // Start playing once 100 ms are queued; the player keeps the queue full.
  // The latency asked for is also what the output (and its monitor, which
  // lags the output by its latency) runs at, when no other stream asks less.
  pa_buffer_attr attr;
  attr.maxlength = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(std::max(latencyMs, 1) * PA_USEC_PER_MSEC, &spec));
  attr.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &spec));
  const int flags = PA_STREAM_ADJUST_LATENCY | (paused ? PA_STREAM_START_CORKED : 0);
  pa_cvolume volume;
  s.streamVolume = s.volumeSet ? ServerVolume(s.volume) : PA_VOLUME_INVALID;
  if (s.volumeSet) pa_cvolume_set(&volume, static_cast<unsigned>(channels), s.streamVolume);
  if (pa_stream_connect_playback(s.stream, output.empty() ? nullptr : output.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(flags), s.volumeSet ? &volume : nullptr, nullptr) < 0 ||
      !s.connection.WaitFor(
          [&s] {
            const pa_stream_state_t state = pa_stream_get_state(s.stream);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
          },
          kServerOperationTimeoutMs) ||
      pa_stream_get_state(s.stream) != PA_STREAM_READY) {
    pa_stream_set_state_callback(s.stream, nullptr, nullptr);
    pa_stream_disconnect(s.stream);
    pa_stream_unref(s.stream);
    s.stream = nullptr;
    return false;
  }
  return true;
}

bool LServerPlayback::IsOpen() const { return state_->stream != nullptr; }

bool LServerPlayback::SixteenBit() const { return state_->sampleBytes == 2; }

void LServerPlayback::Close() {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  if (s.stream) {
    if (std::exchange(s.lent, nullptr)) pa_stream_cancel_write(s.stream);
    pa_stream_set_state_callback(s.stream, nullptr, nullptr);
    pa_stream_disconnect(s.stream);
    s.Pump();  // the server hears of it now, not when the connection goes
    pa_stream_unref(s.stream);
    s.stream = nullptr;
  }
  s.connection.Disconnect();
  s.framesWritten = 0;
}

void* LServerPlayback::BeginWrite(int32_t& frames) {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  if (!s.stream || s.failed || s.connection.Lost() || frames <= 0) return nullptr;
  const auto frameBytes = static_cast<size_t>(s.FrameBytes());
  void* target = nullptr;
  size_t bytes = static_cast<size_t>(frames) * frameBytes;
  if (pa_stream_begin_write(s.stream, &target, &bytes) < 0 || !target) return nullptr;
  frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(frames), bytes / frameBytes));
  if (frames <= 0) {
    pa_stream_cancel_write(s.stream);
    return nullptr;
  }
  s.lent = target;
  return target;
}

bool LServerPlayback::CommitWrite(int32_t frames) {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  void* lent = std::exchange(s.lent, nullptr);
  if (!s.stream || !lent) return false;
  const size_t bytes = static_cast<size_t>(frames * s.FrameBytes());
  if (frames <= 0 || pa_stream_write(s.stream, lent, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    pa_stream_cancel_write(s.stream);
    return false;
  }
  s.framesWritten += frames;
  return true;
}

void LServerPlayback::Flush() {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  if (s.stream) s.Pump();
}

int64_t LServerPlayback::FramesPlayed() {
  State& s = *state_;
  if (!s.stream) return 0;
  std::lock_guard guard(s.mutex);
  s.Pump();
  // Nothing takes the server's timing between calls (the connection runs
  // only inside them), so it is asked afresh, one round trip, unless it was
  // a moment ago (a player looks at several buffers at once).
  if (s.failed || s.connection.Lost()) return s.played;
  if (const pa_usec_t now = pa_rtclock_now(); now - s.timingAsked >= kTimingFreshUs) {
    (void)s.connection.WaitOperation(
        pa_stream_update_timing_info(s.stream, &LPulseConnection::StreamDone, &s.connection), kServerOperationTimeoutMs);
    s.timingAsked = now;
    s.timingAt = pa_rtclock_now();
  }
  const pa_timing_info* timing = pa_stream_get_timing_info(s.stream);
  if (s.failed || s.connection.Lost() || !timing || timing->read_index_corrupt || timing->read_index < 0)
    return s.played;
  // Worked out here rather than by libpulse's clock, which stands still
  // while the stream has run dry although the output still plays what it
  // took: the end of every sound, and the short runs of a slow source.
  const int64_t frameBytes = s.FrameBytes();
  const int64_t read = timing->read_index / frameBytes;
  const auto usOf = [&s](int64_t frames) { return frames * static_cast<int64_t>(PA_USEC_PER_SEC) / s.rate; };
  int64_t heardUs = usOf(read);
  if (s.corked) {
    s.dry = false;  // what the output took back on corking is out of the read index
  } else if (pa_stream_is_suspended(s.stream) == 1) {
    return s.played;  // nothing plays: the clock stands
  } else {
    const pa_usec_t now = pa_rtclock_now();
    const int64_t lagUs = static_cast<int64_t>(timing->sink_usec) - static_cast<int64_t>(timing->transport_usec);
    if (timing->playing) {
      s.dry = false;
      heardUs = std::min(heardUs, heardUs - lagUs + static_cast<int64_t>(now - s.timingAt));
    } else {
      // Run dry (or not started): its last frame is heard one output
      // latency after the server took it, which was as long ago as the
      // silence it has played for the stream since. Worked out at the first
      // look: later looks would find an output that keeps its latency with
      // silence, and never let the clock reach the end.
      if (!s.dry || s.dryRead != read) {
        const int64_t dryForUs = timing->since_underrun > 0 ? usOf(timing->since_underrun / frameBytes) : 0;
        s.dry = true;
        s.dryRead = read;
        s.dryHeardUs = heardUs - lagUs + dryForUs;
        s.dryAt = s.timingAt;
      }
      heardUs = std::min(heardUs, s.dryHeardUs + static_cast<int64_t>(now - s.dryAt));
    }
  }
  // Counted back from the read index, so that a clock at its end says so.
  const int64_t lagFrames = (usOf(read) - heardUs) * s.rate / static_cast<int64_t>(PA_USEC_PER_SEC);
  const int64_t played = std::max<int64_t>(0, read - lagFrames);
  s.played = std::min(std::max(played, s.played), s.framesWritten);
  return s.played;
}

int64_t LServerPlayback::FramesWritten() const { return state_->framesWritten; }

int64_t LServerPlayback::FramesConsumed() {
  State& s = *state_;
  if (!s.stream) return -1;
  std::lock_guard guard(s.mutex);
  if (s.failed || s.connection.Lost()) return -1;
  if (!s.connection.WaitOperation(
          pa_stream_update_timing_info(s.stream, &LPulseConnection::StreamDone, &s.connection),
          kServerOperationTimeoutMs))
    return -1;
  const pa_timing_info* timing = pa_stream_get_timing_info(s.stream);
  if (!timing || timing->read_index_corrupt || timing->read_index < 0) return -1;
  const int64_t frameBytes = s.FrameBytes();
  return std::min(timing->read_index / frameBytes, s.framesWritten);
}

void LServerPlayback::Pause(bool paused) {
  State& s = *state_;
  if (!s.stream) return;
  std::lock_guard guard(s.mutex);
  if (s.failed || s.connection.Lost()) return;
  (void)s.connection.WaitOperation(pa_stream_cork(s.stream, paused ? 1 : 0, &LPulseConnection::StreamDone, &s.connection),
                                   kServerOperationTimeoutMs);
  s.corked = paused;
  s.timingAsked = 0;  // the next look asks afresh
}

void LServerPlayback::Trigger() {
  State& s = *state_;
  if (!s.stream) return;
  std::lock_guard guard(s.mutex);
  if (s.failed || s.connection.Lost()) return;
  (void)s.connection.WaitOperation(pa_stream_trigger(s.stream, &LPulseConnection::StreamDone, &s.connection),
                                   kServerOperationTimeoutMs);
}

void LServerPlayback::SetVolume(double linear) {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  s.volume = std::clamp(linear, 0.0, 1.0);
  s.volumeSet = true;
  // The stream may have it from its start already: no round trip then.
  if (!s.stream || s.failed || s.connection.Lost() || ServerVolume(s.volume) == s.streamVolume) return;
  s.streamVolume = ServerVolume(s.volume);
  pa_cvolume volume;
  pa_cvolume_set(&volume, static_cast<unsigned>(s.channels), s.streamVolume);
  (void)s.connection.WaitOperation(pa_context_set_sink_input_volume(s.connection.Context(),
                                                                    pa_stream_get_index(s.stream), &volume,
                                                                    &LPulseConnection::ContextDone, &s.connection),
                                   kServerOperationTimeoutMs);
}

bool LServerPlayback::Gone() const { return state_->failed || state_->connection.Lost(); }

// ---------------------------------------------------------------------------
// Default-output watch

struct LServerWatch::State {
  LPulseConnection connection{"Aurivo"};
  mutable std::mutex mutex;  // description, known
  std::string description;
  bool known = false;
  std::atomic<uint64_t> changes{0};
  LEvent changed;

  void Changed() {
    changes.fetch_add(1, std::memory_order_acq_rel);
    changed.Set();
  }
  // Loop thread or lock held: asks for the default output, then its description.
  void Refresh();
};

void LServerWatch::State::Refresh() {
  pa_operation* op = pa_context_get_server_info(
      connection.Context(),
      [](pa_context* context, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        if (!info) return;
        pa_operation* next = pa_context_get_sink_info_by_name(
            context, info->default_sink_name ? info->default_sink_name : "@DEFAULT_SINK@",
            [](pa_context*, const pa_sink_info* sink, int eol, void* userdata) {
              auto* self = static_cast<State*>(userdata);
              if (eol == 0 && sink) {
                const std::string text = Text(sink->description);
                bool differs = false;
                {
                  std::lock_guard<std::mutex> guard(self->mutex);
                  differs = self->known && self->description != text;
                  self->description = text;
                  self->known = true;
                }
                if (differs) self->Changed();
              }
              self->connection.Signal();
            },
            self);
        if (next) pa_operation_unref(next);
      },
      this);
  if (op) pa_operation_unref(op);
}

LServerWatch::LServerWatch() : state_(std::make_unique<State>()) {}

LServerWatch::~LServerWatch() {
  if (state_->connection.Context()) {
    LPulseLock lock(state_->connection.Loop());
    pa_context_set_subscribe_callback(state_->connection.Context(), nullptr, nullptr);
  }
  state_->connection.onStateChange = nullptr;
  state_->connection.Disconnect();
}

bool LServerWatch::Connect() {
  State& s = *state_;
  if (s.connection.Ready()) return true;
  const bool wasKnown = [&s] {
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.known;
  }();
  s.connection.onStateChange = [&s] {
    if (s.connection.Lost()) {
      {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.description.clear();
      }
      s.Changed();
    }
  };
  if (!s.connection.Connect(kServerConnectTimeoutMs)) return false;
  LPulseLock lock(s.connection.Loop());
  pa_context* context = s.connection.Context();
  pa_context_set_subscribe_callback(
      context,
      [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        // The default output changes with a server event; its description
        // with a sink event.
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK)
          static_cast<State*>(userdata)->Refresh();
      },
      &s);
  if (!s.connection.WaitOperation(pa_context_subscribe(
                                      context,
                                      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                          PA_SUBSCRIPTION_MASK_SINK),
                                      &LPulseConnection::ContextDone, &s.connection),
                                  kServerOperationTimeoutMs))
    return false;
  {
    // A reconnection compares with the name known before the loss.
    std::lock_guard<std::mutex> guard(s.mutex);
    s.known = wasKnown && !s.description.empty();
  }
  s.Refresh();
  return s.connection.WaitFor(
      [&s] {
        std::lock_guard<std::mutex> guard(s.mutex);
        return s.known;
      },
      kServerOperationTimeoutMs);
}

bool LServerWatch::Connected() const { return state_->connection.Ready(); }

std::string LServerWatch::DefaultOutputDescription() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->description;
}

uint64_t LServerWatch::Changes() const { return state_->changes.load(std::memory_order_acquire); }

int LServerWatch::ChangeHandle() const { return state_->changed.Handle(); }

void LServerWatch::ResetChangeHandle() { state_->changed.Reset(); }

}  // namespace aurivo
