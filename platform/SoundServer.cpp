// Record streams and the server snapshot on libpulse. Playback and the
// output watch are in SoundServerOutput.cpp.
#include "platform/SoundServer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <span>

#include "platform/PulseConnection.h"

namespace aurivo {
namespace {

constexpr int32_t kFloatBytes = 4;

std::string Text(const char* text) { return text ? text : ""; }

int32_t SinceMs(std::chrono::steady_clock::time_point then) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then);
  return since.count() >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(since.count());
}

int32_t RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int32_t>(left.count());
}

bool StreamSettled(pa_stream* stream) {
  const pa_stream_state_t state = pa_stream_get_state(stream);
  return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace

// ---------------------------------------------------------------------------
// Snapshot

LServerSnapshot QueryServer() {
  LServerSnapshot snapshot;
  LPulseConnection connection("Aurivo");
  if (!connection.Connect(kServerConnectTimeoutMs)) return snapshot;
  struct Query {
    LServerSnapshot* snapshot;
    LPulseConnection* connection;
  } query{&snapshot, &connection};
  LPulseLock lock(connection.Loop());
  pa_context* context = connection.Context();
  bool ok = connection.WaitOperation(
      pa_context_get_server_info(
          context,
          [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* q = static_cast<Query*>(userdata);
            if (info) {
              q->snapshot->defaultOutput = Text(info->default_sink_name);
              q->snapshot->defaultInput = Text(info->default_source_name);
            }
            q->connection->Signal();
          },
          &query),
      kServerOperationTimeoutMs);
  ok = ok && connection.WaitOperation(
                 pa_context_get_source_info_list(
                     context,
                     [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                       auto* q = static_cast<Query*>(userdata);
                       if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX)
                         q->snapshot->inputs.push_back({Text(info->name), Text(info->description)});
                       if (eol != 0) q->connection->Signal();
                     },
                     &query),
                 kServerOperationTimeoutMs);
  ok = ok && connection.WaitOperation(
                 pa_context_get_sink_info_list(
                     context,
                     [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                       auto* q = static_cast<Query*>(userdata);
                       if (eol == 0 && info) {
                         q->snapshot->outputs.push_back({Text(info->name), Text(info->description)});
                         if (q->snapshot->defaultOutput == Text(info->name))
                           q->snapshot->defaultOutputRate = info->sample_spec.rate;
                       }
                       if (eol != 0) q->connection->Signal();
                     },
                     &query),
                 kServerOperationTimeoutMs);
  snapshot.reachable = ok;
  return snapshot;
}

// Capture
//
// The stream runs on a caller-thread connection: Read sleeps in the
// connection's own poll (with the stop handle watched alongside the server's
// sockets) and consumes fragments as they are dispatched. With the looks
// paced (kServerCaptureWakeMs), one wake-up of the reading thread takes the
// several fragments that came meanwhile; no other thread is involved.

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct LServerCapture::State {
  LPulseConnection connection{"Aurivo capture", LPulseLoopKind::kCallerThread};
  pa_stream* stream = nullptr;
  bool streaming = false;
  bool streamFailed = false;
  int32_t channels = 0;
  int32_t frameBytes = 0;

  // Read by other threads.
  std::atomic<bool> gone{false};
  std::atomic<int64_t> lastDeliveryNs{0};

  // Streaming: the monitored output and whether anything plays on it.
  uint32_t monitoredSink = PA_INVALID_INDEX;
  uint32_t monitoredRate = 0;
  std::string monitoredSinkName;
  std::string monitorSource;
  std::atomic<bool> active{false};
  bool inputQueryRunning = false;
  bool inputQueryAgain = false;
  int32_t activeCounting = 0;

  // The fragment being consumed (pa_stream_peek), kept across reads.
  const uint8_t* fragment = nullptr;
  size_t fragmentBytes = 0;
  size_t fragmentOffset = 0;
  bool fragmentHeld = false;
  bool fragmentPasses = false;

  // When Read last went to the server for more (pacing).
  std::chrono::steady_clock::time_point lastLook;

  void QueryInputs();
  void DropFragment();
  int32_t Consume(float* out, int32_t maxFrames);
  [[nodiscard]] bool FragmentWaiting();
  LServerReadResult ReadLoop(float* out, int32_t maxFrames, int32_t& frames, int stopHandle, int32_t timeoutMs);
};

void LServerCapture::State::QueryInputs() {
  // One query at a time; events that come in meanwhile ask for one more.
  if (inputQueryRunning) {
    inputQueryAgain = true;
    return;
  }
  inputQueryRunning = true;
  activeCounting = 0;
  pa_operation* op = pa_context_get_sink_input_info_list(
      connection.Context(),
      [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        if (eol == 0 && info) {
          if (info->sink == self->monitoredSink && !info->corked) ++self->activeCounting;
          return;
        }
        self->inputQueryRunning = false;
        self->active.store(self->activeCounting > 0, std::memory_order_release);
        if (self->inputQueryAgain && eol > 0) {
          self->inputQueryAgain = false;
          self->QueryInputs();
        }
      },
      this);
  if (op)
    pa_operation_unref(op);
  else
    inputQueryRunning = false;
}

void LServerCapture::State::DropFragment() {
  if (fragmentHeld && stream) pa_stream_drop(stream);
  fragmentHeld = false;
  fragment = nullptr;
  fragmentBytes = fragmentOffset = 0;
}

namespace {

bool AnyNonZero(const uint8_t* bytes, size_t count) {
  const auto* samples = reinterpret_cast<const float*>(bytes);
  for (size_t i = 0, n = count / kFloatBytes; i < n; ++i)
    if (samples[i] != 0.0f) return true;
  return false;
}

}  // namespace

int32_t LServerCapture::State::Consume(float* out, int32_t maxFrames) {
  int32_t produced = 0;
  while (produced < maxFrames) {
    if (!fragmentHeld) {
      // Peek answers "nothing" (0 bytes) itself; libpulse checks every call
      // with a system call of its own, so readable_size is not asked first.
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0) {
        streamFailed = true;
        break;
      }
      if (bytes == 0) break;
      lastDeliveryNs.store(NowNs(), std::memory_order_release);
      fragmentHeld = true;
      fragment = static_cast<const uint8_t*>(data);  // null: a hole in the record
      fragmentBytes = bytes;
      fragmentOffset = 0;
      // The monitor runs whether or not anything plays; its idle zeros are
      // not sound. Sound that arrives before the server announces its stream
      // (or after it announced the end) is kept.
      const bool playing = active.load(std::memory_order_acquire);
      fragmentPasses = !streaming || playing || (fragment && AnyNonZero(fragment, bytes));
      if (!fragmentPasses) {
        DropFragment();
        continue;
      }
    }
    const size_t leftFrames = (fragmentBytes - fragmentOffset) / static_cast<size_t>(frameBytes);
    const int32_t take = static_cast<int32_t>(std::min<size_t>(leftFrames, static_cast<size_t>(maxFrames - produced)));
    float* target = out + static_cast<size_t>(produced) * channels;
    const size_t takeBytes = static_cast<size_t>(take) * frameBytes;
    if (fragment)
      std::memcpy(target, fragment + fragmentOffset, takeBytes);
    else
      std::memset(target, 0, takeBytes);
    fragmentOffset += takeBytes;
    produced += take;
    if (fragmentBytes - fragmentOffset < static_cast<size_t>(frameBytes)) DropFragment();
  }
  return produced;
}

bool LServerCapture::State::FragmentWaiting() {
  if (fragmentHeld) return true;
  const size_t readable = pa_stream_readable_size(stream);
  return readable != 0 && readable != static_cast<size_t>(-1);
}

LServerReadResult LServerCapture::State::ReadLoop(float* out, int32_t maxFrames, int32_t& frames, int stopHandle,
                                                  int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A poll sees the stop handle; without one since this Read began, look at
  // it before handing out frames that were already waiting.
  bool stopLooked = false;
  for (;;) {
    if (connection.WatchedReady()) return LServerReadResult::kStopped;
    if (connection.Lost() || streamFailed) return LServerReadResult::kGone;
    if (!stopLooked && stopHandle >= 0 && FragmentWaiting()) {
      stopLooked = true;
      if (WaitAnyHandle(std::span<const int>(&stopHandle, 1), 0) == 0) return LServerReadResult::kStopped;
    }
    frames += Consume(out + static_cast<size_t>(frames) * channels, maxFrames - frames);
    if (streamFailed) return LServerReadResult::kGone;
    if (frames >= maxFrames || (streaming && frames > 0)) return LServerReadResult::kData;
    int32_t left = RemainingMs(deadline);
    if (left <= 0) return LServerReadResult::kData;
    // Let fragments gather until the next look is due; only the stop handle
    // (poll() ignores -1, so without one this is a plain sleep) ends the nap.
    const int32_t nap = std::min(left, kServerCaptureWakeMs - SinceMs(lastLook));
    if (nap > 0) {
      if (WaitAnyHandle(std::span<const int>(&stopHandle, 1), nap) == 0) return LServerReadResult::kStopped;
      left = std::max(RemainingMs(deadline), 0);
    }
    lastLook = std::chrono::steady_clock::now();
    if (!connection.Iterate(left)) return LServerReadResult::kGone;
    stopLooked = true;
  }
}

LServerCapture::LServerCapture() : state_(std::make_unique<State>()) {}

LServerCapture::~LServerCapture() { Close(); }

bool LServerCapture::Open(const std::string& input, bool streaming, int32_t rate, int32_t channels) {
  Close();
  State& s = *state_;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
  if (rate <= 0 || channels <= 0 || channels > static_cast<int32_t>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)) return false;
  s.connection.onStateChange = [&s] {
    if (s.connection.Lost()) s.gone.store(true, std::memory_order_release);
  };
  if (!s.connection.Connect(kServerConnectTimeoutMs)) return false;
  s.streaming = streaming;
  s.channels = channels;
  s.frameBytes = channels * kFloatBytes;
  s.streamFailed = false;
  s.gone = false;
  s.active = false;

  pa_context* context = s.connection.Context();
  std::string device = input;
  if (streaming) {
    // The monitor of the output that is the default now.
    if (!s.connection.WaitOperation(pa_context_get_server_info(
                                        context,
                                        [](pa_context*, const pa_server_info* info, void* userdata) {
                                          auto* self = static_cast<State*>(userdata);
                                          if (info) self->monitoredSinkName = Text(info->default_sink_name);
                                        },
                                        &s),
                                    kServerOperationTimeoutMs))
      return false;
    if (!s.connection.WaitOperation(
            pa_context_get_sink_info_by_name(
                context, s.monitoredSinkName.c_str(),
                [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                  auto* self = static_cast<State*>(userdata);
                  if (eol == 0 && info) {
                    self->monitoredSink = info->index;
                    self->monitoredRate = info->sample_spec.rate;
                    self->monitorSource = Text(info->monitor_source_name);
                  }
                },
                &s),
            kServerOperationTimeoutMs) ||
        s.monitorSource.empty())
      return false;
    device = s.monitorSource;
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
          if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            static_cast<State*>(userdata)->QueryInputs();
        },
        &s);
    if (!s.connection.WaitOperation(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, &LPulseConnection::ContextDone, &s.connection),
                                    kServerOperationTimeoutMs))
      return false;
    s.QueryInputs();
    if (!s.connection.WaitFor([&s] { return !s.inputQueryRunning; }, kServerOperationTimeoutMs)) return false;
  }

  pa_channel_map map;
  pa_channel_map_init_extend(&map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_DEFAULT);
  s.stream = pa_stream_new(context, "Aurivo capture", &spec, &map);
  if (!s.stream) return false;
  pa_stream_set_state_callback(
      s.stream,
      [](pa_stream* stream, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
          self->streamFailed = true;
          self->gone.store(true, std::memory_order_release);
        }
      },
      &s);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kServerRecordFragmentMs * PA_USEC_PER_MSEC, &spec));
  int flags = PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY;
  // Reading a monitor must not keep an idle output awake.
  if (streaming) flags |= PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND;
  if (pa_stream_connect_record(s.stream, device.empty() ? nullptr : device.c_str(), &attr,
                               static_cast<pa_stream_flags_t>(flags)) < 0 ||
      !s.connection.WaitFor([&s] { return StreamSettled(s.stream); }, kServerOperationTimeoutMs) ||
      pa_stream_get_state(s.stream) != PA_STREAM_READY) {
    pa_stream_set_state_callback(s.stream, nullptr, nullptr);
    pa_stream_disconnect(s.stream);
    pa_stream_unref(s.stream);
    s.stream = nullptr;
    return false;
  }
  s.streamFailed = false;
  s.gone = false;
  return true;
}

bool LServerCapture::IsOpen() const { return state_->stream != nullptr; }

bool LServerCapture::Start() {
  State& s = *state_;
  if (!s.stream) return false;
  // What a previous run left unread does not belong to this one.
  s.DropFragment();
  (void)s.connection.WaitOperation(pa_stream_flush(s.stream, &LPulseConnection::StreamDone, &s.connection), kServerOperationTimeoutMs);
  s.lastDeliveryNs.store(NowNs(), std::memory_order_release);
  return s.connection.WaitOperation(pa_stream_cork(s.stream, 0, &LPulseConnection::StreamDone, &s.connection), kServerOperationTimeoutMs);
}

void LServerCapture::Stop() {
  State& s = *state_;
  if (!s.stream || s.connection.Lost()) return;
  (void)s.connection.WaitOperation(pa_stream_cork(s.stream, 1, &LPulseConnection::StreamDone, &s.connection), kServerOperationTimeoutMs);
}

void LServerCapture::Close() {
  State& s = *state_;
  s.DropFragment();
  if (s.stream) {
    pa_stream_set_state_callback(s.stream, nullptr, nullptr);
    pa_stream_disconnect(s.stream);
    pa_stream_unref(s.stream);
    s.stream = nullptr;
  }
  if (s.connection.Context()) pa_context_set_subscribe_callback(s.connection.Context(), nullptr, nullptr);
  s.connection.Disconnect();
  s.inputQueryRunning = s.inputQueryAgain = false;
  s.monitoredSink = PA_INVALID_INDEX;
  s.monitoredRate = 0;
  s.monitorSource.clear();
  s.active = false;
  s.gone = false;
}

LServerReadResult LServerCapture::Read(float* out, int32_t maxFrames, int32_t& frames, int stopHandle,
                                       int32_t timeoutMs) {
  State& s = *state_;
  frames = 0;
  if (!s.stream) return LServerReadResult::kGone;
  // The connection's sleep watches the stop handle for the length of the read.
  s.connection.WatchHandle(stopHandle);
  const LServerReadResult result = s.ReadLoop(out, maxFrames, frames, stopHandle, timeoutMs);
  s.connection.WatchHandle(-1);
  if (result == LServerReadResult::kGone) s.gone.store(true, std::memory_order_release);
  return result;
}

int32_t LServerCapture::ReadAvailable(float* out, int32_t maxFrames) {
  State& s = *state_;
  if (!s.stream || s.connection.Lost()) return 0;
  // Fragments already at the socket count as available.
  (void)s.connection.Iterate(0);
  return s.Consume(out, maxFrames);
}

bool LServerCapture::OutputActive() const { return state_->active.load(std::memory_order_acquire); }

uint32_t LServerCapture::MonitoredRate() const { return state_->monitoredRate; }

int64_t LServerCapture::MsSinceDelivery() const {
  const int64_t last = state_->lastDeliveryNs.load(std::memory_order_acquire);
  return (NowNs() - last) / 1000000;
}

bool LServerCapture::Gone() const { return state_->gone.load(std::memory_order_acquire); }

}  // namespace aurivo
