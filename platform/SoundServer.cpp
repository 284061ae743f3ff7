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
// several fragments that came meanwhile.
//
// A monitor delivers its fragments of zeros whether or not anything plays,
// so paced looks alone still wake the reader 25 times a second while the
// computer is silent. A streaming reader therefore rests while nothing plays
// and learns of a new stream from a second connection (LOutputActivity),
// whose loop thread sleeps until the server reports a change. The record
// stays uncorked through the rest: corking it and uncorking on the server's
// word loses more of a new stream's start (on an output that rewinds, up to
// 18 ms were measured against 10 ms uncorked), because the server mixes the
// stream in before the word reaches us. Taking what gathered costs about one
// wake-up per 1.3 s of rest: the server hands over some 130 fragments before
// the client has to release them.

namespace {

// Looks at the server while taking what gathered during a rest: long enough
// for the server to hand over the next batch after the client released the
// last (well under 1 ms on an idle machine), short enough that a stream
// that began during the rest is not held back noticeably.
constexpr int32_t kGatheredLookMs = 10;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The playback streams of one output, followed on a connection of its own.
// Its handle is readable while a stream plays there or while the watch is in
// trouble (its connection lost, or the record it serves removed by the
// server), so that a resting reader wakes for either.
class LOutputActivity {
public:
  LOutputActivity() = default;
  ~LOutputActivity() { Stop(); }
  LOutputActivity(const LOutputActivity&) = delete;
  LOutputActivity& operator=(const LOutputActivity&) = delete;

  // Follows the output with index `sink` for the record (source output)
  // `record`; counts its streams once before returning. False when the
  // server cannot be asked.
  [[nodiscard]] bool Start(uint32_t sink, uint32_t record);
  void Stop();
  [[nodiscard]] bool Active() const { return active_.load(std::memory_order_acquire); }
  [[nodiscard]] int Handle() const { return attention_.Handle(); }
  [[nodiscard]] bool Attention() const { return attention_.IsSet(); }

private:
  // Subscribes and counts once; takes the lock.
  [[nodiscard]] bool Follow();
  // Loop thread (or lock held).
  void Count();
  void Update();

  LPulseConnection connection_{"Aurivo capture watch"};
  uint32_t sink_ = PA_INVALID_INDEX;
  uint32_t record_ = PA_INVALID_INDEX;
  std::atomic<bool> active_{false};
  LEvent attention_;
  bool trouble_ = false;
  bool counted_ = false;
  bool counting_ = false;
  bool countAgain_ = false;
  int32_t playing_ = 0;
};

bool LOutputActivity::Start(uint32_t sink, uint32_t record) {
  Stop();
  sink_ = sink;
  record_ = record;
  trouble_ = counted_ = counting_ = countAgain_ = false;
  connection_.onStateChange = [this] {
    if (connection_.Lost()) {
      trouble_ = true;
      Update();
    }
  };
  if (!connection_.Connect(kServerConnectTimeoutMs)) return false;
  if (Follow()) return true;
  Stop();
  return false;
}

bool LOutputActivity::Follow() {
  LPulseLock lock(connection_.Loop());
  pa_context* context = connection_.Context();
  pa_context_set_subscribe_callback(
      context,
      [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
        auto* self = static_cast<LOutputActivity*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
          self->Count();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT && index == self->record_ &&
                   (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
          self->trouble_ = true;
          self->Update();
        }
      },
      this);
  const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
  if (!connection_.WaitOperation(pa_context_subscribe(context, mask, &LPulseConnection::ContextDone, &connection_),
                                 kServerOperationTimeoutMs))
    return false;
  Count();
  return connection_.WaitFor([this] { return counted_; }, kServerOperationTimeoutMs);
}

void LOutputActivity::Stop() {
  if (connection_.Context()) {
    LPulseLock lock(connection_.Loop());
    pa_context_set_subscribe_callback(connection_.Context(), nullptr, nullptr);
  }
  // The loop thread is gone after this; only then may its callback go.
  connection_.Disconnect();
  connection_.onStateChange = nullptr;
  active_.store(false, std::memory_order_release);
  trouble_ = false;
  attention_.Reset();
}

void LOutputActivity::Count() {
  // One count at a time; events that come in meanwhile ask for one more.
  if (counting_) {
    countAgain_ = true;
    return;
  }
  counting_ = true;
  playing_ = 0;
  pa_operation* op = pa_context_get_sink_input_info_list(
      connection_.Context(),
      [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* self = static_cast<LOutputActivity*>(userdata);
        if (eol == 0 && info) {
          if (info->sink == self->sink_ && !info->corked) ++self->playing_;
          return;
        }
        self->counting_ = false;
        self->counted_ = true;
        self->active_.store(self->playing_ > 0, std::memory_order_release);
        self->Update();
        self->connection_.Signal();
        if (self->countAgain_ && eol > 0) {
          self->countAgain_ = false;
          self->Count();
        }
      },
      this);
  if (op)
    pa_operation_unref(op);
  else
    counting_ = false;
}

void LOutputActivity::Update() {
  if (active_.load(std::memory_order_acquire) || trouble_)
    attention_.Set();
  else
    attention_.Reset();
}

bool AnyNonZero(const uint8_t* bytes, size_t count) {
  const auto* samples = reinterpret_cast<const float*>(bytes);
  for (size_t i = 0, n = count / kFloatBytes; i < n; ++i)
    if (samples[i] != 0.0f) return true;
  return false;
}

}  // namespace

struct LServerCapture::State {
  using Clock = std::chrono::steady_clock;

  LPulseConnection connection{"Aurivo capture", LPulseLoopKind::kCallerThread};
  pa_stream* stream = nullptr;
  bool streaming = false;
  bool streamFailed = false;
  int32_t channels = 0;
  int32_t frameBytes = 0;
  int64_t bytesPerSecond = 0;
  int64_t bufferBytes = 0;  // what the server keeps for us (maxlength)

  // Read by other threads.
  std::atomic<bool> gone{false};
  std::atomic<int64_t> lastDeliveryNs{0};
  std::atomic<bool> resting{false};

  // Streaming: the monitored output and whether anything plays on it.
  uint32_t monitoredSink = PA_INVALID_INDEX;
  uint32_t monitoredRate = 0;
  std::string monitoredSinkName;
  std::string monitorSource;
  LOutputActivity activity;

  // The fragment being consumed (pa_stream_peek), kept across reads.
  const uint8_t* fragment = nullptr;
  size_t fragmentBytes = 0;
  size_t fragmentOffset = 0;
  bool fragmentHeld = false;
  bool fragmentPasses = false;

  // Byte positions in the record as the server counts them (its write index
  // starts at 0 when the stream is made and is never reset, since Start
  // skips instead of flushing).
  int64_t position = 0;    // where the next fragment starts
  int64_t skipUntil = 0;   // below: an earlier run's leftovers, dropped unread
  int64_t quietUntil = 0;  // below: gathered during a rest; its zeros are idle
  bool positionsKnown = true;  // false after a server answer that did not fit: no more rests
  pa_operation* markOp = nullptr;  // the question for quietUntil, while open
  int32_t restLimitMs = 0;     // 0: the buffer is too small to rest on
  Clock::time_point quietSince;  // last sound passed on or stream seen
  Clock::time_point restBegan;

  // When Read last went to the server for more (pacing).
  Clock::time_point lastLook;

  void DropFragment();
  int32_t Consume(float* out, int32_t maxFrames);
  [[nodiscard]] bool FragmentWaiting();
  [[nodiscard]] bool CanRest() const;
  LServerReadResult Rest(int stopHandle, int32_t ms);
  void AskHowMuchGathered();
  void CancelMark();
  [[nodiscard]] int64_t BytesFor(int64_t ms) const { return bytesPerSecond * ms / 1000; }
  LServerReadResult ReadLoop(float* out, int32_t maxFrames, int32_t& frames, int stopHandle, int32_t timeoutMs);
};

void LServerCapture::State::DropFragment() {
  if (fragmentHeld && stream) {
    pa_stream_drop(stream);
    position += static_cast<int64_t>(fragmentBytes);
  }
  fragmentHeld = false;
  fragment = nullptr;
  fragmentBytes = fragmentOffset = 0;
}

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
      const int64_t start = position;
      if (start < skipUntil) {
        const int64_t skip = std::min<int64_t>(skipUntil - start, static_cast<int64_t>(bytes));
        fragmentOffset = static_cast<size_t>(skip - skip % frameBytes);
        if (bytes - fragmentOffset < static_cast<size_t>(frameBytes)) {
          DropFragment();
          continue;
        }
      }
      // The monitor runs whether or not anything plays; its idle zeros are
      // not sound. Sound that arrives before the server announces its stream
      // (or after it announced the end) is kept. What gathered during a rest
      // counts as idle even if a stream began meanwhile: its zeros came
      // before the stream.
      const bool rested = markOp != nullptr || start < quietUntil;
      const bool playing = !rested && activity.Active();
      fragmentPasses = !streaming || playing ||
                       (fragment && AnyNonZero(fragment + fragmentOffset, bytes - fragmentOffset));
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

bool LServerCapture::State::CanRest() const {
  if (!streaming || !positionsKnown || restLimitMs <= 0 || markOp || fragmentHeld) return false;
  if (position < quietUntil || position < skipUntil) return false;  // still taking what gathered
  if (activity.Active() || Clock::now() - quietSince < std::chrono::milliseconds(kServerCaptureRestAfterMs))
    return false;
  return !activity.Attention();
}

LServerReadResult LServerCapture::State::Rest(int stopHandle, int32_t ms) {
  restBegan = Clock::now();
  resting.store(true, std::memory_order_release);
  const int handles[2] = {stopHandle, activity.Handle()};
  const int woke = WaitAnyHandle(std::span<const int>(handles, 2), ms);
  lastDeliveryNs.store(NowNs(), std::memory_order_release);
  resting.store(false, std::memory_order_release);
  if (woke == 0) return LServerReadResult::kStopped;
  AskHowMuchGathered();
  return LServerReadResult::kData;
}

void LServerCapture::State::AskHowMuchGathered() {
  if (markOp) return;
  markOp = pa_stream_update_timing_info(
      stream,
      [](pa_stream* record, int success, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        pa_operation_unref(self->markOp);
        self->markOp = nullptr;
        const pa_timing_info* info = success ? pa_stream_get_timing_info(record) : nullptr;
        // The server's write index ends what gathered. It cannot lie further
        // ahead than the server and libpulse buffer together; an answer that
        // does (a server counting otherwise) ends the resting on this stream,
        // and what gathered is reckoned from the time instead.
        const int64_t farthest = self->position + 2 * self->bufferBytes + self->bytesPerSecond;
        if (info && !info->write_index_corrupt && info->write_index <= farthest) {
          self->quietUntil = std::max<int64_t>(self->quietUntil, info->write_index);
          return;
        }
        self->positionsKnown = false;
        const auto rested = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - self->restBegan);
        self->quietUntil = std::max(self->quietUntil, self->position + self->BytesFor(rested.count() + kServerCaptureWakeMs));
      },
      this);
  if (!markOp) {
    positionsKnown = false;
    const auto rested = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restBegan);
    quietUntil = std::max(quietUntil, position + BytesFor(rested.count() + kServerCaptureWakeMs));
  }
}

void LServerCapture::State::CancelMark() {
  if (!markOp) return;
  pa_operation_cancel(markOp);
  pa_operation_unref(markOp);
  markOp = nullptr;
}

LServerReadResult LServerCapture::State::ReadLoop(float* out, int32_t maxFrames, int32_t& frames, int stopHandle,
                                                  int32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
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
    const int64_t before = position;
    frames += Consume(out + static_cast<size_t>(frames) * channels, maxFrames - frames);
    const bool tookSome = position != before;
    if (streamFailed) return LServerReadResult::kGone;
    if (frames > 0 || (streaming && activity.Active())) quietSince = Clock::now();
    if (frames >= maxFrames || (streaming && frames > 0)) return LServerReadResult::kData;
    int32_t left = RemainingMs(deadline);
    if (left <= 0) return LServerReadResult::kData;
    if (CanRest()) {
      if (Rest(stopHandle, std::min(left, restLimitMs)) == LServerReadResult::kStopped)
        return LServerReadResult::kStopped;
      stopLooked = true;
      continue;
    }
    // Let fragments gather until the next look is due; only the stop handle
    // (poll() ignores -1, so without one this is a plain sleep) ends the nap.
    // What gathered during a rest comes in batches (the server hands over
    // some 130 fragments, then waits for the client to release them): after
    // a batch, look again at once (that sends the releases), else soon, but
    // never wait for the next arrival, which on a busy server means one
    // wake-up per fragment.
    const bool takingGathered = markOp != nullptr || position < quietUntil;
    const int32_t pace = !takingGathered ? kServerCaptureWakeMs : tookSome ? 0 : kGatheredLookMs;
    const int32_t nap = std::min(left, pace - SinceMs(lastLook));
    if (nap > 0) {
      if (WaitAnyHandle(std::span<const int>(&stopHandle, 1), nap) == 0) return LServerReadResult::kStopped;
      left = std::max(RemainingMs(deadline), 0);
    }
    lastLook = Clock::now();
    if (!connection.Iterate(takingGathered ? 0 : left)) return LServerReadResult::kGone;
    stopLooked = true;
  }
}

LServerCapture::LServerCapture() : state_(std::make_unique<State>()) {}

LServerCapture::~LServerCapture() { Close(); }

namespace {

// The stream disconnected and released; the connection stays.
void DropStream(pa_stream*& stream) {
  if (!stream) return;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

}  // namespace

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
  s.bytesPerSecond = static_cast<int64_t>(pa_bytes_per_second(&spec));
  s.streamFailed = false;
  s.gone = false;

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
    DropStream(s.stream);
    return false;
  }
  // A rest may last half of what the server keeps for the stream (4 MB on
  // PulseAudio: 12 s of stereo at 44.1 kHz, but only 0.7 s of 32 channels),
  // so that a late wake-up still finds everything there.
  const pa_buffer_attr* granted = pa_stream_get_buffer_attr(s.stream);
  s.bufferBytes = granted ? granted->maxlength : 0;
  const int64_t restLimit = s.bytesPerSecond > 0 ? s.bufferBytes * 1000 / 2 / s.bytesPerSecond : 0;
  s.restLimitMs = restLimit >= 2 * kServerCaptureWakeMs ? static_cast<int32_t>(std::min<int64_t>(restLimit, INT32_MAX)) : 0;
  s.position = s.skipUntil = s.quietUntil = 0;
  s.positionsKnown = true;
  if (streaming && !s.activity.Start(s.monitoredSink, pa_stream_get_index(s.stream))) {
    DropStream(s.stream);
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
  s.DropFragment();
  s.CancelMark();
  // What a previous run left unread does not belong to this one. The stream
  // is corked, so the server's write index stands still: everything below
  // it is skipped as it arrives. Flushing would do the same but leave our
  // count of positions behind the server's; only if the server cannot say
  // is it flushed, and this stream rests no more.
  struct Answer {
    bool answered = false;
    bool known = false;
    int64_t writeIndex = 0;
  } answer;
  pa_operation* op = pa_stream_update_timing_info(
      s.stream,
      [](pa_stream* record, int success, void* userdata) {
        auto* a = static_cast<Answer*>(userdata);
        const pa_timing_info* info = success ? pa_stream_get_timing_info(record) : nullptr;
        a->answered = true;
        if (info && !info->write_index_corrupt) {
          a->known = true;
          a->writeIndex = info->write_index;
        }
      },
      &answer);
  if (op) {
    (void)s.connection.WaitFor([&answer] { return answer.answered; }, kServerOperationTimeoutMs);
    if (!answer.answered) pa_operation_cancel(op);  // `answer` goes out of scope
    pa_operation_unref(op);
  }
  const int64_t farthest = s.position + 2 * s.bufferBytes;
  if (answer.known && answer.writeIndex >= s.position && answer.writeIndex <= farthest) {
    s.skipUntil = answer.writeIndex;
  } else {
    (void)s.connection.WaitOperation(pa_stream_flush(s.stream, &LPulseConnection::StreamDone, &s.connection),
                                     kServerOperationTimeoutMs);
    s.positionsKnown = false;
  }
  s.quietUntil = 0;
  s.quietSince = State::Clock::now();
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
  // The watch first: the record's removal below is no trouble.
  s.activity.Stop();
  s.CancelMark();
  s.DropFragment();
  DropStream(s.stream);
  s.connection.Disconnect();
  s.monitoredSink = PA_INVALID_INDEX;
  s.monitoredRate = 0;
  s.monitorSource.clear();
  s.gone = false;
  s.resting = false;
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

bool LServerCapture::OutputActive() const { return state_->activity.Active(); }

uint32_t LServerCapture::MonitoredRate() const { return state_->monitoredRate; }

int64_t LServerCapture::MsSinceDelivery() const {
  if (state_->resting.load(std::memory_order_acquire)) return 0;
  const int64_t last = state_->lastDeliveryNs.load(std::memory_order_acquire);
  return (NowNs() - last) / 1000000;
}

bool LServerCapture::Gone() const { return state_->gone.load(std::memory_order_acquire); }

int64_t LServerCapture::FramesTaken() const {
  return state_->frameBytes > 0 ? state_->position / state_->frameBytes : 0;
}

}  // namespace aurivo
