// Playback streams and the default-output watch on libpulse.
#include <cstring>
#include <mutex>

#include "platform/PulseConnection.h"
#include "platform/SoundServer.h"

namespace aurivo {
namespace {

constexpr int32_t kFloatBytes = 4;
constexpr int32_t kPlaybackLatencyMs = 300;

std::string Text(const char* text) { return text ? text : ""; }

// Full level is the server's own unity, exactly: the conversion from a
// linear factor of 1.0 can land a step off it, which scales every sample.
pa_volume_t ServerVolume(double linear) {
  return linear >= 1.0 ? PA_VOLUME_NORM : pa_sw_volume_from_linear(linear);
}

}  // namespace

// ---------------------------------------------------------------------------
// Playback

struct LServerPlayback::State {
  LPulseConnection connection{"Aurivo playback"};
  pa_stream* stream = nullptr;
  int32_t rate = 0;
  int32_t channels = 0;
  int64_t framesWritten = 0;
  bool failed = false;
  bool volumeSet = false;
  double volume = 1.0;
};

LServerPlayback::LServerPlayback() : state_(std::make_unique<State>()) {}

LServerPlayback::~LServerPlayback() { Close(); }

bool LServerPlayback::Open(const std::string& output, int32_t rate, int32_t channels, bool paused) {
  Close();
  State& s = *state_;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
  if (rate <= 0 || channels <= 0 || channels > static_cast<int32_t>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)) return false;
  if (!s.connection.Connect(kServerConnectTimeoutMs)) return false;
  s.rate = rate;
  s.channels = channels;
  s.framesWritten = 0;
  s.failed = false;
  LPulseLock lock(s.connection.Loop());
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
        self->connection.Signal();
      },
      &s);
  // Start playing once 100 ms are queued; the player keeps the queue full.
  // Asking for a modest latency keeps the output (and its monitor, which
  // lags the output by its latency) from running at the 2 s default.
  pa_buffer_attr attr;
  attr.maxlength = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackLatencyMs * PA_USEC_PER_MSEC, &spec));
  attr.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &spec));
  const int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY |
                    (paused ? PA_STREAM_START_CORKED : 0);
  pa_cvolume volume;
  if (s.volumeSet) pa_cvolume_set(&volume, static_cast<unsigned>(channels), ServerVolume(s.volume));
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

void LServerPlayback::Close() {
  State& s = *state_;
  if (s.connection.Loop()) {
    LPulseLock lock(s.connection.Loop());
    if (s.stream) {
      pa_stream_set_state_callback(s.stream, nullptr, nullptr);
      pa_stream_disconnect(s.stream);
      pa_stream_unref(s.stream);
      s.stream = nullptr;
    }
  }
  s.connection.Disconnect();
  s.framesWritten = 0;
}

bool LServerPlayback::Write(const float* frames, int32_t frameCount) {
  State& s = *state_;
  if (!s.stream || frameCount <= 0) return s.stream != nullptr;
  LPulseLock lock(s.connection.Loop());
  if (s.failed || s.connection.Lost()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(frames);
  size_t left = static_cast<size_t>(frameCount) * s.channels * kFloatBytes;
  while (left > 0) {
    // Writing into the server's own memory block saves a copy and an allocation.
    void* target = nullptr;
    size_t chunk = left;
    if (pa_stream_begin_write(s.stream, &target, &chunk) < 0 || !target || chunk == 0) return false;
    chunk = std::min(chunk, left);
    std::memcpy(target, bytes, chunk);
    if (pa_stream_write(s.stream, target, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
    bytes += chunk;
    left -= chunk;
  }
  s.framesWritten += frameCount;
  return true;
}

int64_t LServerPlayback::FramesPlayed() {
  State& s = *state_;
  if (!s.stream) return 0;
  LPulseLock lock(s.connection.Loop());
  pa_usec_t time = 0;
  if (s.failed || s.connection.Lost() || pa_stream_get_time(s.stream, &time) < 0) return 0;
  const int64_t played = static_cast<int64_t>(time * static_cast<uint64_t>(s.rate) / PA_USEC_PER_SEC);
  return std::min(played, s.framesWritten);
}

int64_t LServerPlayback::FramesWritten() const { return state_->framesWritten; }

int64_t LServerPlayback::FramesConsumed() {
  State& s = *state_;
  if (!s.stream) return -1;
  LPulseLock lock(s.connection.Loop());
  if (s.failed || s.connection.Lost()) return -1;
  if (!s.connection.WaitOperation(
          pa_stream_update_timing_info(s.stream, &LPulseConnection::StreamDone, &s.connection),
          kServerOperationTimeoutMs))
    return -1;
  const pa_timing_info* timing = pa_stream_get_timing_info(s.stream);
  if (!timing || timing->read_index_corrupt || timing->read_index < 0) return -1;
  const int64_t frameBytes = int64_t{s.channels} * kFloatBytes;
  return std::min(timing->read_index / frameBytes, s.framesWritten);
}

void LServerPlayback::Pause(bool paused) {
  State& s = *state_;
  if (!s.stream) return;
  LPulseLock lock(s.connection.Loop());
  if (s.failed || s.connection.Lost()) return;
  (void)s.connection.WaitOperation(pa_stream_cork(s.stream, paused ? 1 : 0, &LPulseConnection::StreamDone, &s.connection),
                                   kServerOperationTimeoutMs);
}

void LServerPlayback::Trigger() {
  State& s = *state_;
  if (!s.stream) return;
  LPulseLock lock(s.connection.Loop());
  if (s.failed || s.connection.Lost()) return;
  (void)s.connection.WaitOperation(pa_stream_trigger(s.stream, &LPulseConnection::StreamDone, &s.connection),
                                   kServerOperationTimeoutMs);
}

void LServerPlayback::SetVolume(double linear) {
  State& s = *state_;
  s.volume = std::clamp(linear, 0.0, 1.0);
  s.volumeSet = true;
  if (!s.stream) return;
  LPulseLock lock(s.connection.Loop());
  if (s.failed || s.connection.Lost()) return;
  pa_cvolume volume;
  pa_cvolume_set(&volume, static_cast<unsigned>(s.channels), ServerVolume(s.volume));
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
